# qel_add_test_suite(<name> SOURCES ... [GUI])
#
# One GoogleTest executable linked with the library and the test support code.
# Each test case becomes its own ctest test. Every test process gets a fresh
# HOME of its own (the test main makes it), and GUI suites start a private
# Xvfb server for themselves: no test ever skips for want of a display.

find_package(GTest CONFIG REQUIRED)
include(GoogleTest)

# Test files go under the system's temporary folder rather than the build
# tree: tests that drop privileges need every folder above their files to be
# reachable by uid 65534, and a checkout may well lie in a private folder.
string(MD5 qel_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${qel_build_hash}" 0 12 qel_build_hash)
set(QEL_TEST_TMP "/tmp/qel-tests-${qel_build_hash}" CACHE PATH "Folder for the tests' files")

function(qel_add_test_suite name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qel_test_support qel_core GTest::gtest GTest::gmock)
    qel_enable_warnings(${name})

    # gtest_discover_tests hands every property on as separate words, so a
    # property must hold one value: hence two environment properties and a
    # single label.
    set(properties ENVIRONMENT "QEL_TEST_TMP=${QEL_TEST_TMP}" TIMEOUT 600)
    set(labels ${ARG_LABELS})
    if(ARG_GUI)
        list(APPEND properties ENVIRONMENT_MODIFICATION "QEL_TEST_XVFB=set:1")
        list(APPEND labels gui)
    endif()
    list(LENGTH labels label_count)
    if(label_count GREATER 1)
        message(FATAL_ERROR "qel_add_test_suite(${name}): one label per suite (GUI suites are labelled gui)")
    elseif(label_count EQUAL 1)
        list(APPEND properties LABELS "${labels}")
    endif()

    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()
