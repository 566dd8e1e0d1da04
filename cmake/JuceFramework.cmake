# JUCE 7 (Debian's juce-modules-source on Linux) and the module options that
# every target of ours sees. The modules compile once, in the static library
# qel_juce, with the framework's own flags and none of our warnings; whatever
# links it sees the module folders as system includes, so warnings inside the
# framework's headers do not show in our code.

# Exactly the release the untrusted-XML pre-scan was checked against (the
# static_assert in platform/UntrustedText.cpp): another one fails here, at
# configure time, rather than in the middle of the build.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)

set(QEL_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_audio_basics
    juce::juce_dsp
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
    JUCE_USE_XCURSOR=0)

add_library(qel_juce STATIC)
target_link_libraries(qel_juce
    PRIVATE
        ${QEL_JUCE_MODULES}
    PUBLIC
        qel::system_codecs)
# The modules' own definitions and include folders (the transitive ones of
# the module targets) are handed on to whatever links qel_juce.
target_compile_definitions(qel_juce
    PUBLIC
        ${QEL_JUCE_DEFINITIONS}
    INTERFACE
        $<TARGET_PROPERTY:qel_juce,COMPILE_DEFINITIONS>)
target_include_directories(qel_juce SYSTEM
    INTERFACE
        $<TARGET_PROPERTY:qel_juce,INCLUDE_DIRECTORIES>)
