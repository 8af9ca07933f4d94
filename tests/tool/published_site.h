// Reading back what publish wrote, the way the launcher reads it: the list
// through the launcher's own reader, each update file through zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_list.h"

namespace testing_support {

struct ListedFile {
  std::string path;  // the path field: code page 1252, "\" between folders, ".rar" at the end
  std::string size;  // the size field as written
  std::string crc;   // the CRC field as written
};

inline std::vector<ListedFile> listedFiles(std::string_view list) {
  std::vector<ListedFile> files;
  for (const std::string_view line : update::listLines(list)) {
    const auto halves = update::splitListLine(line);
    const std::size_t bar = halves.head.find('|');
    files.push_back({halves.path, halves.head.substr(0, bar),
                     bar == std::string::npos ? std::string() : halves.head.substr(bar + 1)});
  }
  return files;
}

// The content of a zlib stream that is complete (Z_STREAM_END, Adler-32
// checked) and has nothing after it; empty optional otherwise.
inline std::optional<std::string> inflateWhole(std::string_view stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// zlib's own CRC-32, as 8 upper-case hex digits: a check independent of the
// launcher's kernels.
inline std::string zlibCrcHex(std::string_view bytes) {
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char text[9];
  std::snprintf(text, sizeof text, "%08lX", crc);
  return text;
}

}  // namespace testing_support
