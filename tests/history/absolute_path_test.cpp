// The path a run is recorded under: its folder as the system resolves it, its name as given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "history/absolute_path.h"

namespace history {
namespace {

namespace fs = std::filesystem;

TEST(AbsolutePath, TheFolderResolvedAndTheNameAsGiven) {
  char pattern[] = "/tmp/absolute-path-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = fs::canonical(pattern);
  // ln leads two folders down: ln/.. is deep, not dir, where a decoy sub lies.
  fs::create_directories(dir / "deep" / "real");
  fs::create_directories(dir / "deep" / "sub");
  fs::create_directories(dir / "sub");
  fs::create_symlink(dir / "deep" / "real", dir / "ln");
  fs::create_symlink("calibration.bin", dir / "deep" / "sub" / "named-link.bin");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  struct Case {
    std::string path;
    std::string recorded;
  };
  const std::string d = dir.string();
  const Case cases[] = {
      {"ln/../sub/calibration.bin", d + "/deep/sub/calibration.bin"},
      {d + "/ln/../sub/calibration.bin", d + "/deep/sub/calibration.bin"},
      {"./ln//calibration.bin", d + "/deep/real/calibration.bin"},
      {"calibration.bin", d + "/calibration.bin"},
      {"deep/sub/named-link.bin", d + "/deep/sub/named-link.bin"},
      {"/calibration.bin", "/calibration.bin"},
      // A folder that is not there: as text, as before.
      {"missing/../sub/calibration.bin", d + "/sub/calibration.bin"},
      {"ln/missing/./x.bin", d + "/ln/missing/x.bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.path), c.recorded) << c.path;
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace history
