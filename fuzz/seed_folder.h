#pragma once
// The folder a seed generator writes into: its one argument, made when missing. On a mistake
// it says so on stderr and gives the exit status to end with.

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <variant>

inline std::variant<std::filesystem::path, int> SeedFolder(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  return dir;
}
