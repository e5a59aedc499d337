#pragma once
// The inspector's picture, written as a file of its own and never over one that is not: not
// over a file it inspects, nor the calibration history, nor any file that is not a PNG picture.
// The path is used as the bytes given, for the checks and for the write alike.

#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace inspect {

// Why no picture may be written to `path`, or nullopt: a directory, a pipe or a device; the
// same file (device and inode, links followed) as one of `inspected` or as `history` (empty
// for none); an existing file that does not begin with the PNG signature. A missing `path` is
// fine where its folder is there.
std::optional<std::string> PictureRefusal(const std::string& path,
                                          const std::vector<std::string>& inspected,
                                          const std::string& history);

// Writes `image` as a PNG to `path` through calib's writer (whole or not at all), unless
// PictureRefusal refuses it. nullopt, or why it was not written.
std::optional<std::string> WritePicture(const QImage& image, const std::string& path,
                                        const std::vector<std::string>& inspected,
                                        const std::string& history);

}  // namespace inspect
