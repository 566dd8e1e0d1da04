# The unpacker reads the data archive through libzip, which checks each
# entry's size and CRC itself.

find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_LIBZIP REQUIRED IMPORTED_TARGET libzip)
