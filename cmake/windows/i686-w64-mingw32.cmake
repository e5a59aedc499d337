# Cross-building for 32-bit Windows, for a board library that exists only as a 32-bit DLL.
# SSE2 arithmetic for double, so that every double gives the bytes of the 64-bit build; the
# table's long double is x87 on both.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SYSTEMCAL_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw_common.cmake)
