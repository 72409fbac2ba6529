# 32-bit Windows (PE32, i386): the item provider, its stand-ins and the Ia32
# firmware update library.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEXA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
