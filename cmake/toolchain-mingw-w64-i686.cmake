# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake: 32-bit Windows.
# Its programs need a 32-bit Wine to run here.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOLVAXEN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
