# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread).
# The libraries come from scripts/windows/deps.sh, through the fixed link it keeps up to date;
# SYSTEMCAL_WINDOWS_DEPS names another place.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SYSTEMCAL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_common.cmake)
