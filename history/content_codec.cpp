#include "history/content_codec.h"

#include <zlib.h>

#include "calib/cal_file.h"
#include "history/errors.h"
#include "history/format.h"

namespace history {
namespace {

// Entry i becomes entry i - entry (i - 1), modulo 2^16, kept little-endian; and back.
std::string Differences(std::string_view bytes) {
  std::string out(bytes.size(), '\0');
  std::uint16_t previous = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto entry = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
    const auto difference = static_cast<std::uint16_t>(entry - previous);
    out[i] = static_cast<char>(difference & 0xFF);
    out[i + 1] = static_cast<char>(difference >> 8);
    previous = entry;
  }
  return out;
}

// In place: the inflated differences become the table.
std::string Sums(std::string bytes) {
  std::uint16_t entry = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    entry = static_cast<std::uint16_t>(entry + (static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
    bytes[i] = static_cast<char>(entry & 0xFF);
    bytes[i + 1] = static_cast<char>(entry >> 8);
  }
  return bytes;
}

// A table is small and is kept at zlib's best; any other content, up to 64 MiB, at its
// default, which is many times faster on the window's thread and loses little.
std::string Deflate(std::string_view bytes, int level) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(bytes.data()),
                               static_cast<uLong>(bytes.size()), level);
  if (status != Z_OK) throw HistoryError(std::string("cannot compress: ") + zError(status));
  out.resize(size);
  return out;
}

// Deflate never packs more than 1032 bytes into one.
constexpr std::uint64_t kMostBytesPerByte = 1032;

std::string Inflate(std::string_view data, std::int64_t size) {
  // Believed only once it is possible: a stored size is checked before anything is allocated.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxContentBytes ||
      static_cast<std::uint64_t>(size) > data.size() * kMostBytesPerByte)
    throw DamagedError("its recorded size of " + std::to_string(size) + " bytes is impossible");
  std::string out(static_cast<std::size_t>(size), '\0');
  uLongf produced = static_cast<uLongf>(size);
  // One byte more than expected would show a content longer than recorded.
  uLong consumed = static_cast<uLong>(data.size());
  const int status = uncompress2(reinterpret_cast<Bytef*>(out.data()), &produced,
                                 reinterpret_cast<const Bytef*>(data.data()), &consumed);
  if (status != Z_OK || produced != static_cast<uLongf>(size) || consumed != data.size())
    throw DamagedError("it cannot be decompressed");
  return out;
}

}  // namespace

EncodedContent EncodeContent(std::string_view bytes) {
  if (bytes.size() == calib::kCalFileBytes)
    return {Coding::TableDifferences, Deflate(Differences(bytes), Z_BEST_COMPRESSION)};
  return {Coding::Deflate, Deflate(bytes, Z_DEFAULT_COMPRESSION)};
}

std::string DecodeContent(Coding coding, std::string_view data, std::int64_t size) {
  switch (coding) {
    case Coding::Deflate:
      return Inflate(data, size);
    case Coding::TableDifferences:
      if (size != static_cast<std::int64_t>(calib::kCalFileBytes))
        throw DamagedError("a table of " + std::to_string(size) + " bytes is impossible");
      return Sums(Inflate(data, size));
  }
  throw DamagedError("its coding is unknown");
}

}  // namespace history
