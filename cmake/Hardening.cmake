# qel_harden(<target>...): the hardening Debian builds its packages with
# (dpkg-buildflags' hardening=+all), for what the release packages ship: the
# program, the library it is made of and the framework's modules in qel_juce.
#   -D_FORTIFY_SOURCE=2         checked string and memory functions; needs the
#                               optimiser, so not in Debug builds;
#   -fstack-protector-strong    stack canaries;
#   -Wformat -Werror=format-security
#   -Wl,-z,relro -Wl,-z,now     read-only relocations, bound at start-up
#                               (ELF only: not on macOS);
#   PIE                         position-independent executables.
# Left out under the sanitizers and the fuzzers, which bring checks of their
# own that fortified functions would hide.

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

function(qel_harden)
    if(MSVC OR QEL_SANITIZE OR QEL_BUILD_FUZZERS)
        return()
    endif()

    foreach(target IN LISTS ARGN)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${target} PRIVATE
            "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
            -fstack-protector-strong
            -Wformat -Werror=format-security)

        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE" AND NOT APPLE)
            target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
        endif()
    endforeach()
endfunction()
