# qel_add_test_suite(<name> SOURCES ... [LINKS ...] [GUI] [LINUX] [LABELS ...])
#
# One GoogleTest executable linked with the test support code and the
# libraries named after LINKS, the layers the suite tests (qel_gui_harness for
# suites that drive the real window).
# Each test case becomes its own ctest test. Every test process gets a fresh
# home of its own (the test main makes it). GUI suites are labelled gui; on
# Linux they start a private Xvfb server for themselves, so no test ever skips
# for want of a display. LINUX suites use the Linux-only test tooling (mounts
# in a child's namespace, the fault shim, the crash points, xdotool): they are
# defined inside if(LINUX) and labelled linux, so `ctest -LE linux` runs what a
# build elsewhere has. A suite that merely forks a child (tests/support's
# ChildRunner) builds anywhere.

find_package(GTest CONFIG REQUIRED)
include(GoogleTest)

# Test files go under the system's temporary folder rather than the build
# tree: tests that drop privileges need every folder above their files to be
# reachable by uid 65534, and a checkout may well lie in a private folder.
string(MD5 qel_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${qel_build_hash}" 0 12 qel_build_hash)
# The path is taken without links (on a Mac /tmp is /private/tmp), as the
# system reports the folders below it.
file(REAL_PATH "/tmp" qel_system_tmp)
set(QEL_TEST_TMP "${qel_system_tmp}/qel-tests-${qel_build_hash}" CACHE PATH "Folder for the tests' files")

function(qel_add_test_suite name)
    cmake_parse_arguments(ARG "GUI;LINUX" "" "SOURCES;LINKS;LABELS" ${ARGN})
    if(ARG_LINUX AND NOT LINUX)
        message(FATAL_ERROR "qel_add_test_suite(${name}): a LINUX suite belongs inside if(LINUX)")
    endif()

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} qel_test_support GTest::gtest GTest::gmock)
    qel_enable_warnings(${name})

    # The limit only catches a hang. A sanitized build runs the heaviest
    # tests (a power cut at every point of a whole run) some five times
    # slower: near 350 s on two loaded cores, too close to the 600 s that
    # leave the release build room enough.
    if(QEL_SANITIZE)
        set(timeout 1200)
    else()
        set(timeout 600)
    endif()

    # gtest_discover_tests hands every property on as separate words, so a
    # property must hold one value: hence two environment properties, and the
    # labels set by a script of their own below.
    set(properties ENVIRONMENT "QEL_TEST_TMP=${QEL_TEST_TMP}" TIMEOUT ${timeout})
    set(labels ${ARG_LABELS})
    if(ARG_GUI)
        list(APPEND properties ENVIRONMENT_MODIFICATION "QEL_TEST_XVFB=set:1")
        list(APPEND labels gui)
    endif()
    if(ARG_LINUX)
        list(APPEND labels linux)
    endif()

    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})

    # Runs after the discovered tests are read in, with their names in
    # <name>_TESTS (gtest_discover_tests' list).
    if(labels)
        set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
        file(WRITE "${labels_script}"
            "if(${name}_TESTS)\n"
            "    set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
    endif()
endfunction()
