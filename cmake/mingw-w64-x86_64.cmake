# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need), against the static libraries that scripts/windows builds:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DLUMETRY_WINDOWS_PREFIX=PREFIX ...
# PREFIX is what `scripts/windows deps` prints; LUMETRY_WINDOWS_PREFIX may also come from the
# environment. Programs built here run under wine, which ctest and gtest_discover_tests use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMETRY_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMETRY_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMETRY_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMETRY_MINGW}-windres)

if(NOT LUMETRY_WINDOWS_PREFIX AND DEFINED ENV{LUMETRY_WINDOWS_PREFIX})
  set(LUMETRY_WINDOWS_PREFIX "$ENV{LUMETRY_WINDOWS_PREFIX}")
endif()
if(NOT LUMETRY_WINDOWS_PREFIX)
  message(FATAL_ERROR "LUMETRY_WINDOWS_PREFIX is not set: pass the folder that "
    "`scripts/windows deps` prints, as -DLUMETRY_WINDOWS_PREFIX=... or in the environment")
endif()
set(LUMETRY_WINDOWS_PREFIX "${LUMETRY_WINDOWS_PREFIX}" CACHE PATH
  "Where the Windows libraries are (scripts/windows deps)")
# try_compile projects see only the variables named here, and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMETRY_WINDOWS_PREFIX)

# Libraries, headers and CMake packages come from the prefix, never from the build machine;
# the programs that run during the build do. MinGW's own system libraries are left to the
# compiler: found by find_library, its import library for winpthread (libpthread.dll.a) would
# beat the static one and tie the program to a DLL, where -lpthread under -static does not.
# Qt, shared, has a folder of its own in the prefix (qt/), whose DLLs the desktop program ships.
set(CMAKE_FIND_ROOT_PATH "${LUMETRY_WINDOWS_PREFIX}" "${LUMETRY_WINDOWS_PREFIX}/qt")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: a library named by a .pc file (libavif's -lpthread) must not resolve to
# MinGW's import library for a DLL, which the .exe would then need beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads the prefix's .pc files alone, and with --static, so that a library's
# private dependencies (libheif's libde265, libavif's aom, exiv2's expat) are linked too.
set(ENV{PKG_CONFIG_LIBDIR} "${LUMETRY_WINDOWS_PREFIX}/lib/pkgconfig:${LUMETRY_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config")

# One .exe with nothing beside it: libgcc, libstdc++ and winpthread are linked in. Stack
# protection and fortified calls need libssp, which GCC adds when it sees the flag at link time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fstack-protector-strong")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -fstack-protector-strong")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -fstack-protector-strong")

# Qt for Windows is built with, and its users run, the host's Qt tools of the same version
# (moc, rcc, uic from Debian's qt6-base-dev-tools).
set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose tools the Windows build runs")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake packages")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QT_HOST_PATH QT_HOST_PATH_CMAKE_DIR)

find_program(LUMETRY_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${LUMETRY_WINE}")
