# Runs deckhost once and checks its exit status, what it printed and the files
# it wrote. Called by ctest with:
#   EMULATOR   how to run i686 programs here (may be empty)
#   DECKHOST   the deckhost executable
#   ARGS       its arguments, separated by "|"
#   EXIT       the exit status expected
#   OUTPUT     regular expressions the output must match, separated by "|"
#   ABSENT     regular expressions the output must not match, separated by "|"
#   FILES      files that must exist afterwards, separated by "|"
#   STDOUT     a file to send the standard output to, instead of checking it
#   PROGRAM    a command to run instead of deckhost, its words separated by "|"
#   WORKDIR    the folder to run it in
string(REPLACE "|" ";" args "${ARGS}")
if(PROGRAM)
    string(REPLACE "|" ";" command "${PROGRAM}")
else()
    set(command ${EMULATOR} ${DECKHOST})
endif()
if(NOT WORKDIR)
    set(WORKDIR ".")
endif()
string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
    file(REMOVE "${file}")
endforeach()

if(STDOUT)
    execute_process(COMMAND ${command} ${args} WORKING_DIRECTORY "${WORKDIR}"
                    RESULT_VARIABLE status OUTPUT_FILE "${STDOUT}" ERROR_VARIABLE err)
else()
    execute_process(COMMAND ${command} ${args} WORKING_DIRECTORY "${WORKDIR}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
set(printed "${out}${err}")
message("${printed}")

if(NOT status EQUAL EXIT)
    message(FATAL_ERROR "${command} exited with ${status}, expected ${EXIT}")
endif()
string(REPLACE "|" ";" patterns "${OUTPUT}")
foreach(pattern IN LISTS patterns)
    if(NOT printed MATCHES "${pattern}")
        message(FATAL_ERROR "deckhost's output does not match: ${pattern}")
    endif()
endforeach()
string(REPLACE "|" ";" absent "${ABSENT}")
foreach(pattern IN LISTS absent)
    if(printed MATCHES "${pattern}")
        message(FATAL_ERROR "deckhost's output matches what it must not print: ${pattern}")
    endif()
endforeach()
foreach(file IN LISTS files)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "deckhost did not write ${file}")
    endif()
endforeach()
