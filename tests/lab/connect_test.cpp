// Reaching the lab: a listener that never answers given up on within the deadline, a server's
// notice shown escaped, a host's name that is not UTF-8 sent as the tools show it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "history/history.h"
#include "lab/sync.h"
#include "lab_fixture.h"

namespace lab_testing {
namespace {

// A socket on loopback that takes connections into its backlog and never says a word.
class SilentListener {
 public:
  SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(socket_); }
  std::string Connection() const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=lab user=station_a";
  }

 private:
  int socket_;
  int port_ = 0;
};

// And while one sync waits on it, Finish's detached one leaves the send to it and ends at once.
TEST_F(LabTest, ALabThatNeverAnswersIsGivenUpOnWithinTheDeadline) {
  const SilentListener silent;
  Record(History("a"), 1);
  const Started waiting = StartTool(History("a"), {"sync"}, silent.Connection());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Ran detached = Tool(History("a"), {"sync", "--detached"}, silent.Connection());
  EXPECT_EQ(detached.status, 0) << detached.err;
  EXPECT_EQ(detached.out + detached.err, "");
  EXPECT_EQ(::waitpid(waiting.pid, nullptr, WNOHANG), 0) << "the first still waits on the lab";

  const Ran sync = Finished(waiting);
  EXPECT_EQ(sync.status, 1);
  EXPECT_NE(sync.err.find("no answer within 15 s"), std::string::npos) << sync.err;
}

TEST_F(LabTest, AServersNoticeIsShownEscaped) {
  Sql(Admin()).Rows(R"sql(
    CREATE FUNCTION systemcal.say() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN
      RAISE WARNING E'\x1b]0;owned\x07 title';
      RETURN NEW;
    END $$;
    CREATE TRIGGER say BEFORE INSERT ON systemcal.stations
      FOR EACH ROW EXECUTE FUNCTION systemcal.say())sql");
  Record(History("a"), 1);
  const Ran sync = Tool(History("a"), {"sync"}, Lab());
  EXPECT_EQ(sync.status, 0) << sync.err;
  EXPECT_NE(sync.err.find("the lab says: WARNING: \\x1b]0;owned\\x07 title"), std::string::npos)
      << sync.err;
  EXPECT_EQ(sync.err.find('\x1b'), std::string::npos);
}

TEST_F(LabTest, AHostsNameThatIsNotUtf8IsSentEscaped) {
  Record(History("a"), 2);
  history::Recorder h = history::OpenForRecording(History("a"));
  const lab::SyncOutcome sent = lab::Sync(Lab(), h, {200, "bench\xff\\lab"});
  EXPECT_EQ(sent.runs, 2);
  EXPECT_EQ(Sql(Admin()).Value("SELECT name FROM systemcal.stations"), "bench\\xff\\\\lab");
}

}  // namespace
}  // namespace lab_testing
