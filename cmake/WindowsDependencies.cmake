# The libraries of the windows-i686 build's programs and tests, from Debian's
# packages, without letting the MinGW compiler see the build machine's
# /usr/include:
#   - the header-only libraries (nlohmann-json, CLI11) are copied into an
#     include folder private to this build tree;
#   - GoogleTest is built for MinGW from Debian's source package.
# find_package() finds them through CMake's redirect folder, before any
# search, so the usual find_package() calls serve both platforms.

set(DECK_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/windows-include)

# Header-only library `package`, a Debian package that ships its headers in
# /usr/include/`folder`, as the imported target `target` of the CMake package
# `name`. Where the package ships a CMake version file, it answers
# find_package()'s version requests for the copy too.
function(deck_header_only_library name target package folder)
    set(from /usr/include/${folder})
    if(NOT IS_DIRECTORY ${from})
        message(FATAL_ERROR "${from} is missing: install Debian's ${package} (./dev setup)")
    endif()
    file(COPY ${from} DESTINATION ${DECK_WINDOWS_INCLUDE})
    string(TOLOWER ${name} lower)
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
         "if(NOT TARGET ${target})\n"
         "    add_library(${target} INTERFACE IMPORTED)\n"
         "    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES\n"
         "                          ${DECK_WINDOWS_INCLUDE})\n"
         "endif()\n")
    file(GLOB version_file /usr/share/cmake/${name}/${name}ConfigVersion.cmake
         /usr/lib/cmake/${name}/${name}ConfigVersion.cmake)
    if(version_file)
        list(GET version_file 0 version_file)
        configure_file(${version_file}
                       ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake COPYONLY)
    endif()
endfunction()

deck_header_only_library(nlohmann_json nlohmann_json::nlohmann_json nlohmann-json3-dev nlohmann)
deck_header_only_library(CLI11 CLI11::CLI11 libcli11-dev CLI)

set(DECK_GOOGLETEST_SOURCE /usr/src/googletest)
if(NOT EXISTS ${DECK_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${DECK_GOOGLETEST_SOURCE} is missing: install Debian's googletest "
                        "(./dev setup)")
endif()
# MinGW's win32 thread model: GoogleTest's own Windows primitives instead.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${DECK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
    # Not our code: its warnings are not ours to fail on.
    set_target_properties(${library} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endforeach()
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
     "# GoogleTest built in this tree; its targets already exist.\n")
