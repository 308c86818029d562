# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake: 32-bit Windows.
# Its programs run here under the 32-bit Wine, in a prefix of their own.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOLVAXEN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --32)
