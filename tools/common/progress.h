#pragma once
// How far a long command has come, on stderr while stderr is a terminal: one line,
// "systemcal-history: verify: 41200 of 110000 (37%)", written over in place a few times a
// second and cleared when the command ends, so that what the command prints is left as it is.
// A command that is usually quick shows it only once it has run for a second. Nothing at all is
// written when stderr is not a terminal: a script or a log sees what it saw before.

#include <chrono>
#include <cstdint>
#include <string>

namespace tools {

class TerminalProgress {
 public:
  enum class Show { Always, AfterASecond };
  // `what`: "systemcal-history: verify", ours, never a name from outside.
  TerminalProgress(std::string what, Show show);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void Update(std::int64_t done, std::int64_t total);

 private:
  std::string what_;
  bool terminal_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point shown_{};
  std::chrono::milliseconds quiet_;
  bool showing_ = false;
};

}  // namespace tools
