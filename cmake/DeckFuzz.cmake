# Fuzz targets: libFuzzer programs, built natively with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (the `fuzz` preset). Every
# source of the build is instrumented for coverage, so that the fuzzer sees
# into the code under test and not only into the target's own file.
add_compile_options(-fsanitize=fuzzer-no-link)

set(DECK_FUZZ_SECONDS 5 CACHE STRING "Seconds of the short run of each fuzz target in the tests")
set(DECK_FUZZ_DATA ${PROJECT_SOURCE_DIR}/tests/fuzz)

# deck_add_fuzz_target(NAME SOURCE [LIBRARY...])
#
# Builds the fuzz target NAME (build/fuzz/fuzz/NAME) from SOURCE, which
# defines LLVMFuzzerTestOneInput, linked with the given libraries. Its seed
# corpus is tests/fuzz/NAME/seeds/ and its dictionary, if it has one,
# tests/fuzz/NAME/NAME.dict. The test fuzz_NAME runs it for
# DECK_FUZZ_SECONDS; `./dev fuzz NAME SECONDS` runs it for longer. Both go
# through tests/fuzz/run-fuzz.sh and keep what they learn in
# build/fuzz/fuzz-work/NAME/ (the corpus grown, and any input that failed).
function(deck_add_fuzz_target name source)
    add_executable(${name} ${source})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_${name}
             COMMAND bash ${DECK_FUZZ_DATA}/run-fuzz.sh $<TARGET_FILE:${name}>
                     ${DECK_FUZZ_DATA}/${name} ${CMAKE_BINARY_DIR}/fuzz-work/${name}
                     ${DECK_FUZZ_SECONDS})
endfunction()
