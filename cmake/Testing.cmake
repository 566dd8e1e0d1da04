# qel_add_test_suite(<name> SOURCES ... [GUI])
#
# One GoogleTest executable linked with the library and the test support code.
# Each test case becomes its own ctest test. Every test process gets a fresh
# HOME of its own (the test main makes it), and GUI suites start a private
# Xvfb server for themselves: no test ever skips for want of a display.

find_package(GTest CONFIG REQUIRED)
include(GoogleTest)

function(qel_add_test_suite name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qel_test_support qel_core GTest::gtest GTest::gmock)
    qel_enable_warnings(${name})

    set(env "QEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
    set(labels ${ARG_LABELS})
    if(ARG_GUI)
        list(APPEND env "QEL_TEST_XVFB=1")
        list(APPEND labels gui)
    endif()

    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${env}" LABELS "${labels}" TIMEOUT 600)
endfunction()
