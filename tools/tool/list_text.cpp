#include "tool/list_text.h"

#include <algorithm>

#include "checksum/crc32.h"

namespace tool {

std::string listLine(const ListEntry& entry) {
  return std::to_string(entry.size) + "|" + checksum::crcHex(entry.crc) + "," + entry.path;
}

std::string listText(std::vector<ListEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const ListEntry& a, const ListEntry& b) { return a.path < b.path; });
  std::string out;
  for (const ListEntry& entry : entries) out += listLine(entry) + "\r\n";
  return out;
}

}  // namespace tool
