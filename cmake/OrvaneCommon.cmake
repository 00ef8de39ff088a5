# Settings shared by every target of ours, JUCE or not.

add_library(ov_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    if(OV_BUILD_JUCE)
        target_link_libraries(ov_warnings INTERFACE juce::juce_recommended_warning_flags)
    else()
        # The same set as juce_recommended_warning_flags, for the build without JUCE.
        target_compile_options(ov_warnings INTERFACE
            -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
            -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
            -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
            -Wno-ignored-qualifiers -Wswitch-enum
            -Wredundant-decls -Wno-strict-overflow -Wshadow
            $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>)
    endif()
    if(OV_WERROR)
        target_compile_options(ov_warnings INTERFACE -Werror)
    endif()
endif()

# Test executables labelled "tsan" are also built and run in the ThreadSanitizer build
# (scripts/test.sh builds this target there and runs `ctest -L tsan`).
add_custom_target(ov_tsan_tests)

set(OV_TEST_UNITY_BATCH 6 CACHE STRING "Test files compiled together in one unit (0: all of a target's)")

# A path of the build machine as the test programs see it: Windows programs run under Wine, which
# maps the build machine's root to drive Z: (JUCE takes a path without a drive for a mistake).
if(WIN32)
    set(OV_RUN_PATH_PREFIX "Z:")
else()
    set(OV_RUN_PATH_PREFIX "")
endif()

# ov_add_test(<name> SOURCES ... [SEPARATE ...] LIBS ... [JUCE] [DISPLAY] [LABELS tsan ...])
# SOURCES are compiled in batches of OV_TEST_UNITY_BATCH files (one unit each), so the helpers in
# a test file's anonymous namespace must not share a name with another file's of the same target;
# SEPARATE files (such as a reference copy of an engine, which repeats the engine's names) are
# compiled on their own.
# DISPLAY: the tests open windows, take focus or use the clipboard; they share one X display, so
# CTest runs them one at a time.
# SERIAL: the tests load every core themselves and bound how late a thread of normal priority may
# be: CTest runs each alone, so no other test adds to the load they make.
# One test executable per library. Tests are discovered at run time (so a JUCE test binary is
# never started at build time) and run with HOME and XDG_* in a folder of the build tree; each
# test process additionally moves into its own fresh temporary home (see the test mains). A cross
# build (Windows, run under Wine) runs each program whole as one test instead.
function(ov_add_test name)
    cmake_parse_arguments(ARG "JUCE;DISPLAY;SERIAL" "" "SOURCES;SEPARATE;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${ARG_SEPARATE})
    # Most of a test file's compile time is JUCE's headers: parse them once per batch of files
    # (CI builds everything on two cores).
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                                             UNITY_BUILD_BATCH_SIZE ${OV_TEST_UNITY_BATCH})
    if(ARG_SEPARATE)
        set_source_files_properties(${ARG_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    # A unit includes its test files, so g++ takes a fixture in a file's anonymous namespace for
    # one in a header.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    if(ARG_JUCE)
        target_link_libraries(${name} PRIVATE ov_juce_test_main ${ARG_LIBS} ov_warnings)
    else()
        target_link_libraries(${name} PRIVATE ov_test_main ${ARG_LIBS} ov_warnings)
    endif()
    target_compile_definitions(${name} PRIVATE
        OV_TEST_SOURCE_DIR="${OV_RUN_PATH_PREFIX}${CMAKE_CURRENT_SOURCE_DIR}"
        OV_BUILD_DIR="${OV_RUN_PATH_PREFIX}${CMAKE_BINARY_DIR}")
    set(home "${CMAKE_BINARY_DIR}/test-home")
    # Wine keeps the Recycle Bin in $XDG_DATA_HOME/Trash and makes only the last folder of that
    # path: without its parent the shell deletes instead of recycling.
    file(MAKE_DIRECTORY "${home}/.local/share")
    set(labels ${ARG_LABELS})
    if("tsan" IN_LIST labels)
        add_dependencies(ov_tsan_tests ${name})
    endif()
    # Never empty: an empty value would shift the PROPERTIES pairs below.
    if(ARG_JUCE)
        list(APPEND labels juce)
    else()
        list(APPEND labels plain)
    endif()
    set(lock "")
    if(ARG_DISPLAY)
        set(lock RESOURCE_LOCK x-display)
    endif()
    if(ARG_SERIAL)
        list(APPEND lock RUN_SERIAL TRUE)
    endif()
    set(environment "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;OV_TEST_TEMP_HOME=1")
    if(CMAKE_CROSSCOMPILING)
        # Under the emulator (Wine) a process takes about a second to start: each program runs
        # whole, once, and its own output names the tests that failed.
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ${lock} LABELS "${labels}" TIMEOUT 1800
                                                ENVIRONMENT "${environment}")
    else()
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES
                ${lock}
                LABELS "${labels}"
                ENVIRONMENT "${environment}")
    endif()
endfunction()
