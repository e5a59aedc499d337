/*
 * Writes a one-line progress count to stderr, redrawn in place over the line before it, and only
 * while stderr is a terminal. The constructor records the start time and how long to stay quiet.
 * Update throttles the redraws. The destructor clears the line only if Update ever wrote one.
 */
#include "tools/common/progress.h"

#include <unistd.h>

namespace tools {
namespace {

constexpr std::chrono::milliseconds kEvery{100};

void WriteToTerminal(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

TerminalProgress::TerminalProgress(std::string what, Show show)
    : what_(std::move(what)),
      terminal_(::isatty(STDERR_FILENO) == 1),
      started_(std::chrono::steady_clock::now()),
      quiet_(show == Show::Always ? std::chrono::milliseconds(0) : std::chrono::seconds(1)) {}

TerminalProgress::~TerminalProgress() {
  // Back to the start of the line, and the line cleared.
  if (showing_) WriteToTerminal("\r\033[K");
}

void TerminalProgress::Update(std::int64_t done, std::int64_t total) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // Nothing is shown during the quiet period. After that, redraws come at most every 100 ms, but a
  // call where done equals total gets past that throttle.
  if (now - started_ < quiet_ || (showing_ && now - shown_ < kEvery && done != total)) return;
  std::string line = "\r" + what_ + ": " + std::to_string(done);
  if (total > 0)
    line += " of " + std::to_string(total) + " (" + std::to_string(done * 100 / total) + "%)";
  WriteToTerminal(line + "\033[K");
  showing_ = true;
  shown_ = now;
}

}  // namespace tools
