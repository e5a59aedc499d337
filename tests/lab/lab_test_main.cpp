// The lab's tests against a real PostgreSQL 15 server: one throwaway cluster for the whole
// program, on a Unix socket in a folder of its own. Where the server is not installed, the
// tests that need it skip and say why; where it is installed but no cluster starts, they fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lab_cluster.h"

extern char** environ;

namespace {

class ClusterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!lab_testing::Cluster::NotInstalled().empty()) return;
    try {
      lab_testing::TheCluster().Make();
    } catch (const std::exception& e) {
      lab_testing::SetClusterProblem(e.what());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Nothing of the user's: no libpq setting of theirs, no history and no lab of theirs.
  std::vector<std::string> names;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "PG", 2) == 0) names.emplace_back(*e, std::strcspn(*e, "="));
  for (const std::string& name : names) ::unsetenv(name.c_str());
  ::unsetenv("SYSTEMCAL_LAB");
  ::unsetenv("SYSTEMCAL_HISTORY");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);
  return RUN_ALL_TESTS();
}
