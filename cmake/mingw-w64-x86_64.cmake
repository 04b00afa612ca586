# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#   cmake --preset mingw && cmake --build --preset mingw
# The POSIX thread flavour of the compiler is used because only it has std::thread and
# std::mutex in GCC 12. Programs link statically so that they run under Wine without DLLs;
# ctest runs them through wine64 when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEMO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEMO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEMO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEMO_MINGW_TRIPLET}-windres)

# Libraries and packages come from the mingw sysroot only, never from the host, and from the
# prefixes of libraries built for Windows (Qt, RtMidi: scripts/build-windows-deps).
set(VEMO_WINDOWS_LIBRARY_PREFIXES "" CACHE STRING
    "Install prefixes of libraries built for Windows, searched like the mingw sysroot")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEMO_WINDOWS_LIBRARY_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${VEMO_MINGW_TRIPLET} ${VEMO_WINDOWS_LIBRARY_PREFIXES})
# The prefixes themselves are where their CMake packages are: a Windows target has no "/" among
# the system prefixes that CMake would look under inside each root.
list(APPEND CMAKE_PREFIX_PATH ${VEMO_WINDOWS_LIBRARY_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VEMO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT VEMO_WINE64)
  find_program(VEMO_WINE64 NAMES wine64)
endif()
if(VEMO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEMO_WINE64})
endif()
