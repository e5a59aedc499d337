#pragma once
// A PDF read back with poppler's tools, as a reader other than the one that wrote it sees it:
// pdftotext for the text, pdfinfo for the pages, their size and the title.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pdf_reader {

// Whether poppler-utils is there; a test that needs it skips openly where it is not.
inline bool Available() {
  return std::system(
             "command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") == 0;
}

// What `argv` prints on stdout; the program's own path lookup, no shell.
inline std::string Output(const std::vector<std::string>& argv) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe[1], STDOUT_FILENO);
    ::close(pipe[0]);
    ::close(pipe[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

// The text of page `page` (from 1), or of every page for 0, its lines laid out as on the page.
inline std::string Text(const std::string& pdf, int page = 0) {
  std::vector<std::string> argv = {"pdftotext", "-layout", "-enc", "UTF-8"};
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  argv.insert(argv.end(), {pdf, "-"});
  return Output(argv);
}

// The text with every run of spaces and line breaks made one space: a sentence wrapped over
// lines reads as one.
inline std::string Flowing(const std::string& text) {
  std::string flowing;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\f';
    if (space && (flowing.empty() || flowing.back() == ' ')) continue;
    flowing += space ? ' ' : c;
  }
  return flowing;
}

inline std::string Info(const std::string& pdf) {
  return Output({"pdfinfo", pdf});
}

}  // namespace pdf_reader
