# Warnings for our own sources only: the framework's recommended set and a
# few more. The framework's modules compile in qel_juce with the framework's
# own flags, and its headers are system includes for our targets.
# QEL_WERROR=ON (CI) makes them errors.

function(qel_enable_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)

    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QEL_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual>
            $<$<BOOL:${QEL_WERROR}>:-Werror>)
    endif()
endfunction()
