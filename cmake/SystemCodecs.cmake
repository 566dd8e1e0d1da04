# Debian's JUCE ships without its bundled codec sources, so the modules are
# linked against the system's libraries instead.

find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_CODECS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac ogg vorbis vorbisenc vorbisfile)

add_library(qel_system_codecs INTERFACE)
add_library(qel::system_codecs ALIAS qel_system_codecs)
target_link_libraries(qel_system_codecs INTERFACE PkgConfig::QEL_CODECS)
