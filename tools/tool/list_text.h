// Writing the update list: one line "size|CRC,path.rar" per file, CR LF after
// each, in code page 1252.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct ListEntry {
  std::string path;  // the path field: code page 1252, "\" between folders, ending in ".rar"
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// One line without its line end: decimal size, "|", 8 upper-case hex digits,
// ",", path.
std::string listLine(const ListEntry& entry);

// The whole list, sorted by path so that the same client gives the same list.
std::string listText(std::vector<ListEntry> entries);

}  // namespace tool
