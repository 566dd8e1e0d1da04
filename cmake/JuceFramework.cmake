# Debian's JUCE 7 (package juce-modules-source) and the module options that
# every target of ours sees. qel_use_juce() is the only place that sets them.

find_package(JUCE CONFIG REQUIRED)
if(JUCE_VERSION VERSION_LESS 7.0 OR NOT JUCE_VERSION VERSION_LESS 8.0)
    message(FATAL_ERROR "JUCE 7 is needed, found ${JUCE_VERSION}")
endif()

set(QEL_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_audio_basics
    juce::juce_audio_formats)

set(QEL_JUCE_DEFINITIONS
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=0
    JUCE_USE_XCURSOR=0
    JUCE_APPLICATION_NAME_STRING="QEL Extra Package Setup"
    JUCE_APPLICATION_VERSION_STRING="2.4")

# Compiles the JUCE modules into `target` (a static library) and hands their
# include paths and options on to whatever links it.
function(qel_use_juce target)
    target_link_libraries(${target}
        PRIVATE
            ${QEL_JUCE_MODULES}
        PUBLIC
            juce::juce_recommended_config_flags
            qel::system_codecs)
    target_compile_definitions(${target}
        PUBLIC
            ${QEL_JUCE_DEFINITIONS}
        INTERFACE
            $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target}
        INTERFACE
            $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
endfunction()
