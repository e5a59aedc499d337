#pragma once
// The path a run is recorded under, and that a file given to the history's tool is matched
// against: one function for both, so that the two always agree.

#include <string>

namespace history {

// The folder of `path` resolved (made absolute, every symbolic link and ".." followed as the
// system follows them), then "/" and the file's name as given: "ln/../sub/calibration.bin",
// with ln a link to /data/cal, is /data/sub/calibration.bin. A name that is itself a link is
// kept, as the user named it. Where the folder cannot be resolved (it is missing, or may not
// be searched) the path is made absolute and normalised as text instead.
std::string AbsolutePath(const std::string& path);

}  // namespace history
