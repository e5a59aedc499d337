#include "lab_cluster.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lab_testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Bin(const char* program) {
  return std::string(SYSTEMCAL_PG_BINDIR) + "/" + program;
}

std::string Tail(const std::string& path) {
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

// Runs `argv` as `uid`, its output appended to `log`; as the server, with `dieWithUs` it
// ends when this process does. Returns the child's id.
pid_t Spawn(const std::vector<std::string>& argv, uid_t uid, gid_t gid, const std::string& log,
            bool dieWithUs) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
    ::_exit(126);
  // After the change of user, which clears it.
  if (dieWithUs && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent)) ::_exit(126);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::execv(args[0], args.data());
  ::_exit(127);
}

int Wait(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string Cluster::NotInstalled() {
  for (const char* program : {"initdb", "postgres"})
    if (::access(Bin(program).c_str(), X_OK) != 0)
      return "PostgreSQL 15's server is not installed (" + Bin(program) +
             " is missing): Debian's postgresql package could not be installed here";
  return {};
}

Cluster::~Cluster() {
  if (server_ > 0) {
    ::kill(server_, SIGQUIT);
    Wait(server_);
  }
  std::error_code error;
  if (!folder_.empty()) fs::remove_all(folder_, error);
}

void Cluster::Make() {
  if (const std::string missing = NotInstalled(); !missing.empty())
    throw std::runtime_error(missing);
  uid_ = ::geteuid();
  gid_ = ::getegid();
  if (uid_ == 0) {
    // initdb refuses root: the server runs as an unprivileged user, which owns the folder.
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr) user = ::getpwnam("nobody");
    if (user == nullptr) throw std::runtime_error("no unprivileged user to run the server as");
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/systemcal-lab-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr)
    throw std::runtime_error("no temporary folder for the cluster: " + folder);
  folder_ = folder;
  if (::chown(folder_.c_str(), uid_, gid_) != 0)
    throw std::runtime_error("cannot give " + folder_ + " to the server's user");
  const std::string log = folder_ + "/initdb.log";
  const int made = Wait(Spawn({Bin("initdb"), "-D", folder_ + "/data", "-U", kAdmin, "--auth=trust",
                               "--no-sync", "-E", "UTF8", "--locale=C"},
                              uid_, gid_, log, false));
  if (made != 0)
    throw std::runtime_error("initdb failed (status " + std::to_string(made) + "):\n" + Tail(log));
  // One login that must give its password, for libpq's own files; every other is trusted on
  // the socket, the only way in.
  {
    std::ofstream hba(folder_ + "/data/pg_hba.conf", std::ios::trunc);
    hba << "local all " << kPasswordLogin << " scram-sha-256\nlocal all all trust\n";
  }
  Start();
}

void Cluster::Start() {
  const std::string log = folder_ + "/server.log";
  server_ = Spawn(
      {Bin("postgres"), "-D", folder_ + "/data", "-k", folder_, "-c", "listen_addresses=", "-c",
       "port=5432", "-c", "fsync=off", "-c", "full_page_writes=off", "-c", "max_connections=60"},
      uid_, gid_, log, true);
  const std::string ping = Connection("postgres");
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (PQping(ping.c_str()) == PQPING_OK) return;
    int status = 0;
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      server_ = 0;
      throw std::runtime_error("the PostgreSQL server in " + folder_ + " ended at start:\n" +
                               Tail(log));
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("the PostgreSQL server in " + folder_ +
                           " did not answer within 30 s:\n" + Tail(log));
}

void Cluster::Stop() {
  if (server_ <= 0) return;
  ::kill(server_, SIGINT);
  Wait(server_);
  server_ = 0;
}

std::string Cluster::Connection(const std::string& database, const std::string& user) const {
  return "host=" + folder_ + " port=5432 dbname=" + database + " user=" + user;
}

Cluster& TheCluster() {
  static Cluster cluster;
  return cluster;
}

namespace {
std::string& Problem() {
  static std::string problem;
  return problem;
}
}  // namespace

const std::string& ClusterProblem() {
  return Problem();
}

void SetClusterProblem(std::string problem) {
  Problem() = std::move(problem);
}

}  // namespace lab_testing
