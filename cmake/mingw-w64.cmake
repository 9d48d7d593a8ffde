# SPDX-License-Identifier: MIT
# Builds for 64-bit Windows with Debian's MinGW-w64 compilers, the posix-thread flavour
# whose C++ library has std::thread. Qt's host tools (moc, rcc, uic) stay the build
# machine's own: the find root applies to libraries, headers and packages, never to programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZENKARO_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZENKARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENKARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENKARO_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZENKARO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
