# Cross build for Windows with mingw-w64; included by mingw-i686.cmake and
# mingw-x86_64.cmake after they set VEXA_MINGW_TRIPLE. The programs run under
# Wine, which CTest uses as the emulator of every test program.
set(CMAKE_SYSTEM_NAME Windows)
# The compilers of the win32 thread model: a library built with them needs no
# pthread DLL (the posix variants would tie every DLL to libwinpthread-1.dll).
find_program(CMAKE_C_COMPILER NAMES ${VEXA_MINGW_TRIPLE}-gcc-win32 ${VEXA_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VEXA_MINGW_TRIPLE}-g++-win32 ${VEXA_MINGW_TRIPLE}-g++
             REQUIRED)
set(CMAKE_RC_COMPILER ${VEXA_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${VEXA_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only library of the host (JSON) serves the
# Windows build too; its package is described for it in mingw-packages/
# so that the host's /usr/include never enters a Windows compile.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-packages CACHE PATH "")

# Every program and library carries its own C++ and GCC run-time, so that
# nothing but the system's DLLs (kernel32, msvcrt) and ours is needed beside
# it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

find_program(VEXA_WINE NAMES wine)
if(VEXA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXA_WINE})
endif()
