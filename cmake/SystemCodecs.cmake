# Debian's JUCE ships without its bundled codec sources, so on Linux the
# modules are linked against the system's libraries instead. Elsewhere the
# framework compiles its own codecs, and only zlib's crc32, which our code
# calls itself, comes from the system (on macOS the SDK's libz).

add_library(qel_system_codecs INTERFACE)
add_library(qel::system_codecs ALIAS qel_system_codecs)

if(LINUX)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QEL_CODECS REQUIRED IMPORTED_TARGET
        zlib libpng libjpeg flac ogg vorbis vorbisenc vorbisfile)
    target_link_libraries(qel_system_codecs INTERFACE PkgConfig::QEL_CODECS)
else()
    find_package(ZLIB REQUIRED)
    target_link_libraries(qel_system_codecs INTERFACE ZLIB::ZLIB)
endif()
