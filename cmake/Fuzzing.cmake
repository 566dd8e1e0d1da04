# QEL_BUILD_FUZZERS=ON (clang only; scripts/fuzz.sh sets it up): everything,
# our libraries and the JUCE modules included, is compiled with
# -fsanitize=fuzzer-no-link,address,undefined, and each fuzz/<name>.cpp becomes
# a libFuzzer executable fuzz_<name> (target qel_fuzzers builds them all),
# linked in fuzz/CMakeLists.txt with the layer it feeds.

if(QEL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QEL_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++")
    endif()
    if(QEL_SANITIZE)
        message(FATAL_ERROR "QEL_BUILD_FUZZERS builds with AddressSanitizer and UBSan already; leave QEL_SANITIZE off")
    endif()

    # Undefined behaviour is made fatal by UBSAN_OPTIONS (scripts/fuzz.sh), past
    # the suppressions for the framework's own (tests/sanitizers/ubsan.supp).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Called from fuzz/CMakeLists.txt.
function(qel_add_fuzz_targets)
    add_custom_target(qel_fuzzers)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")

    foreach(source ${sources})
        get_filename_component(name "${source}" NAME_WE)
        add_executable(fuzz_${name} "${source}")
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        qel_enable_warnings(fuzz_${name})
        add_dependencies(qel_fuzzers fuzz_${name})
    endforeach()
endfunction()
