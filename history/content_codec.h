#pragma once
// How the history stores a file's content. A calibration table's neighbouring entries differ by
// about the gain, so its 16-bit entries are replaced by their differences from the one before
// (modulo 2^16) before zlib deflates them: a table of steps then takes under 1 KiB, where
// deflating the entries themselves leaves about 115 KiB. Any other content is deflated as it is.

#include <cstdint>
#include <string>
#include <string_view>

namespace history {

enum class Coding : int {
  Deflate = 0,           ///< zlib over the bytes as they are
  TableDifferences = 1,  ///< a calibration file's entries as neighbour differences, then zlib
};

struct EncodedContent {
  Coding coding = Coding::Deflate;
  std::string data;
};

// A content as the history keeps it, coded, for a copy elsewhere.
struct KeptContent {
  std::string sha256;
  std::int64_t bytes = 0;  ///< its size decoded
  Coding coding = Coding::Deflate;
  std::string data;
};

// TableDifferences for content of exactly a calibration file's size, else Deflate.
EncodedContent EncodeContent(std::string_view bytes);

// Back to the `size` bytes that were encoded. Raises DamagedError, before allocating
// anything, for a size that no content the history keeps has (over kMaxContentBytes) or that
// `data` cannot give, and when the data does not decode to exactly that many.
std::string DecodeContent(Coding coding, std::string_view data, std::int64_t size);

}  // namespace history
