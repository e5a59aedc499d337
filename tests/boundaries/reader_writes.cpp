// A history opened for reading has no way to write: neither Keep nor Add.
#include <string>

#include "history/history.h"

void KeepThroughAReader(const std::string& path) {
  history::OpenForReading(path)->Keep("bytes");
}
