// Reading the update list: plain text, one entry per line,
// "size|CRC,path.rar", lines ended by CR LF or LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace update {

// The list's lines without their line ends. Reading stops at a 0x1A byte; a last
// line without a line end counts; a line end after the last entry adds nothing.
// Lines holding only blanks or control bytes are not entries and are skipped.
std::vector<std::string_view> listLines(std::string_view content);

// The two halves the launcher keeps of a line: the text before its first ","
// (size, "|" and CRC) and the text after its last "," (the path). A line without
// "," gives itself as both halves.
struct ListLineHalves {
  std::string head;
  std::string path;
};
ListLineHalves splitListLine(std::string_view line);

}  // namespace update
