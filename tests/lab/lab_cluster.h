#pragma once
// A throwaway PostgreSQL 15 cluster for one test program: made with initdb in a temporary
// folder of its own, listening on a Unix socket in that folder alone (no TCP port, so that two
// test programs at once, the debug and the sanitizer suites, never meet), and run as an
// unprivileged user (postgres, or nobody, where the tests run as root). The server dies with the
// program that started it, even a killed one.

#include <sys/types.h>

#include <string>

namespace lab_testing {

// The cluster's superuser, and a login whose password is asked for (scram-sha-256); every
// other login is trusted on the socket.
inline constexpr char kAdmin[] = "lab_admin";
inline constexpr char kPasswordLogin[] = "lab_password_login";

class Cluster {
 public:
  Cluster() = default;
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;
  ~Cluster();

  // Why no cluster can be run here, empty where one can: PostgreSQL's server not installed.
  static std::string NotInstalled();

  // Makes the cluster and starts its server; raises std::runtime_error saying why, with the end
  // of the server's log, when it does not start.
  void Make();
  // Stops the server (a fast shutdown) and starts it again on the same data.
  void Stop();
  void Start();
  bool Running() const { return server_ > 0; }

  const std::string& Folder() const { return folder_; }
  // A libpq connection string to `database` as `user`, on the socket.
  std::string Connection(const std::string& database, const std::string& user = kAdmin) const;

 private:
  std::string folder_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t server_ = 0;
};

// The program's one cluster, made by its test environment; what kept it from starting, if
// anything.
Cluster& TheCluster();
const std::string& ClusterProblem();
void SetClusterProblem(std::string problem);

}  // namespace lab_testing
