# Configures and generates the project as CMake does on macOS, on a machine
# without Xcode: the system is Darwin, the compilers are taken to be Xcode's
# clang without being run, and the SDK is the stub beside this file, whose
# frameworks and libraries are empty files. Nothing can be built with it; it
# shows what our CMake code makes of an Apple build (scripts/test-apple.sh).

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 24.0)          # macOS 15
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_OSX_ARCHITECTURES "arm64;x86_64" CACHE STRING "")
set(CMAKE_OSX_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/MacOSX.sdk" CACHE PATH "")

# Xcode 16's compiler as CMake would identify it. The clang on PATH stands in
# for the program, which is never called.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_FORCED TRUE)
    set(CMAKE_${lang}_COMPILER_ID_RUN TRUE)
    set(CMAKE_${lang}_COMPILER_ID AppleClang)
    set(CMAKE_${lang}_COMPILER_VERSION 16.0.0.16000026)
    set(CMAKE_${lang}_COMPILER_FRONTEND_VARIANT GNU)
    set(CMAKE_${lang}_SIZEOF_DATA_PTR 8)
endforeach()
set(CMAKE_SIZEOF_VOID_P 8)
set(CMAKE_C_STANDARD_COMPUTED_DEFAULT 17)
set(CMAKE_CXX_STANDARD_COMPUTED_DEFAULT 98)
# What CMake learns by running a compiler, given once the languages are enabled.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/CompilerChecks.cmake")

# The SDK's libraries are found in the stub first; what an SDK does not hold
# (the framework's CMake package, GoogleTest, libzip through pkg-config) is
# taken from the host.
set(CMAKE_FIND_ROOT_PATH "${CMAKE_OSX_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
