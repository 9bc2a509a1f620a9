# Cross-building the Windows programs (x86-64) on Debian with mingw-w64.
#
# The posix thread variant: the win32 one has no std::thread or std::mutex. libstdc++ and
# libgcc are linked statically, so that the programs need no DLL of the compiler beside them;
# winpthread comes along statically too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PATREV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PATREV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PATREV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PATREV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PATREV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes winpthread from its archive too; DLLs named by full path (SDL2) stay DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc -static")
