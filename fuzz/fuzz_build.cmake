# The libFuzzer build (SYSTEMCAL_FUZZ=ON, clang, driven by scripts/fuzz.sh), included by the
# top-level CMakeLists.txt in place of the normal build. Everything is instrumented for
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets and the
# libraries they exercise are built, so neither Qt nor GoogleTest is needed.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "SYSTEMCAL_FUZZ needs clang++ for libFuzzer "
                      "(configure with -DCMAKE_CXX_COMPILER=clang++-14, or use scripts/fuzz.sh)")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

find_package(nlohmann_json 3 REQUIRED)

# Only what a fuzz target links gets built: the board library itself is not wanted here.
add_subdirectory(calib EXCLUDE_FROM_ALL)
add_subdirectory(device EXCLUDE_FROM_ALL)
add_subdirectory(simulator EXCLUDE_FROM_ALL)
add_subdirectory(fuzz)
