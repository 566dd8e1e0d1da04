# The unpacker reads the data archive through libzip, which checks each
# entry's size and CRC itself.

find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_LIBZIP REQUIRED IMPORTED_TARGET libzip)

if(APPLE)
    # The bundle links a static libzip (the macOS workflow builds one), so
    # what libzip itself links has to come along.
    target_link_libraries(PkgConfig::QEL_LIBZIP INTERFACE ${QEL_LIBZIP_STATIC_LDFLAGS})
endif()
