# The Linux module library shows only its two records and needs no allocator:
# a static proof that the module's code never touches the heap.
#   cmake -DLIBRARY=path -DNM=path -P check_library_symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined
                COMMAND_ERROR_IS_FATAL ANY)

string(REGEX MATCHALL "[^\n]* [BDGRSTVW] [^\n]*" exported "${defined}")
set(names)
foreach(line ${exported})
    string(REGEX REPLACE ".* [A-Za-z] ([^ ]+)$" "\\1" name "${line}")
    list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "ImportTable;Linkage")
    message(FATAL_ERROR "the library exports ${names}, not just ImportTable and Linkage")
endif()

foreach(allocator malloc calloc realloc free _Znwj _Znaj _ZdlPv _ZdaPv _ZdlPvj aligned_alloc
                  posix_memalign strdup)
    if(undefined MATCHES "[ \t]${allocator}(@|\n|$)")
        message(FATAL_ERROR "the library calls the allocator ${allocator}")
    endif()
endforeach()
message(STATUS "exports ${names}; no allocator")
