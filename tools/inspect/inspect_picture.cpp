/*
 * Decides whether the inspector's PNG may go to a path, then writes it. WritePicture encodes the
 * image in memory and then asks PictureRefusal. PictureRefusal uses stat to reject directories and
 * other non-regular files, anything that is the same file as an inspected file or the history, and
 * an existing file without the PNG signature. Only after that does calib::SaveFile write the
 * bytes. Every failure comes back as a reason string rather than an exception.
 */
#include "tools/inspect/inspect_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "calib/file_descriptor.h"
#include "calib/file_write.h"
#include "calib/same_file.h"

namespace inspect {
namespace {

constexpr std::array<char, 8> kPngSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

std::string Reason(int error) {
  return std::generic_category().message(error);
}

// "" when the file begins with the PNG signature, else why it is not taken for a picture.
std::string NotAPicture(const std::string& path) {
  // These flags keep the open from blocking on a FIFO or making a terminal the controlling one,
  // should the path have changed since stat looked at it.
  calib::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) {
    return "an existing file that cannot be read to see that it is a PNG picture: " + Reason(errno);
  }
  std::array<char, kPngSignature.size()> start{};
  std::size_t done = 0;
  // Reads until the signature's length is in, retrying on EINTR. End of file or an error stops the
  // loop, and a shorter start is then refused as not a PNG.
  while (done < start.size()) {
    const ssize_t n = ::read(file.get(), start.data() + done, start.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == start.size() && start == kPngSignature) return {};
  return "an existing file that is not a PNG picture, which is left as it is";
}

std::string FolderOf(const std::string& path) {
  // "plot.png" gives ".", "/plot.png" gives "/", and "out/plot.png" gives "out".
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// calib's writer says "Cannot write file PATH: REASON", or "Cannot create file PATH".
std::string WhyNotWritten(const calib::FileWriteError& error, const std::string& path) {
  const std::string_view message = error.what();
  const std::string prefix = "Cannot write file " + path + ": ";
  // The reason after the prefix is kept. Any other message, such as the one for a file that cannot
  // be created, becomes a fixed text.
  if (message.starts_with(prefix)) return std::string(message.substr(prefix.size()));
  return "it cannot be created there";
}

}  // namespace

std::optional<std::string> PictureRefusal(const std::string& path,
                                          const std::vector<std::string>& inspected,
                                          const std::string& history) {
  struct stat existing;
  if (::stat(path.c_str(), &existing) != 0) {
    // Any failure other than a missing file, such as permission denied on a folder, is refused
    // with the system's message for errno.
    if (errno != ENOENT) return Reason(errno);
    // A new file: its folder must be there.
    struct stat folder;
    if (::stat(FolderOf(path).c_str(), &folder) != 0) return Reason(errno);
    return std::nullopt;
  }
  if (S_ISDIR(existing.st_mode)) return "a directory, not a file";
  if (!S_ISREG(existing.st_mode)) return "not a regular file";
  for (const std::string& file : inspected)
    if (calib::SameFile(existing, file)) return "it is " + file + ", one of the files inspected";
  // An empty history path stands for none and is skipped, so SameFile is never asked about it.
  if (!history.empty() && calib::SameFile(existing, history))
    return "it is the calibration history";
  if (std::string why = NotAPicture(path); !why.empty()) return why;
  return std::nullopt;
}

std::optional<std::string> WritePicture(const QImage& image, const std::string& path,
                                        const std::vector<std::string>& inspected,
                                        const std::string& history) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (QImageWriter writer(&buffer, "PNG"); !writer.write(image))
    return writer.errorString().toStdString();
  // Checked as late as can be, just before the write.
  if (std::optional<std::string> refusal = PictureRefusal(path, inspected, history)) return refusal;
  try {
    calib::SaveFile(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
  } catch (const calib::FileWriteError& error) {
    return WhyNotWritten(error, path);
  }
  return std::nullopt;
}

}  // namespace inspect
