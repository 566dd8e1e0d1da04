# Warnings for our own sources only; the framework's modules compile in
# qel_juce with the framework's own flags, and its headers are system
# includes for our targets. QEL_WERROR=ON (CI) makes them errors.

function(qel_enable_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QEL_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual>
            $<$<BOOL:${QEL_WERROR}>:-Werror>)
    endif()
endfunction()
