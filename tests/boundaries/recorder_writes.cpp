// A history opened for recording keeps and adds.
#include <string>

#include "history/history.h"

void KeepThroughARecorder(const std::string& path) {
  history::OpenForRecording(path).Keep("bytes");
}
