// Reading the update list: plain text, one entry per line,
// "size|CRC,path.rar", lines ended by CR LF or LF.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace update {

// The list's lines without their line ends. Reading stops at a 0x1A byte; a last
// line without a line end counts; a line end after the last entry adds nothing.
// Lines holding only blanks or control bytes are not entries and are skipped.
std::vector<std::string_view> listLines(std::string_view content);

// The same lines from a list that arrives in blocks of any size, so that it is
// never held whole: each block is fed in order, then finish() gives the last
// line. A line is held only while it crosses a block's end.
class ListLineSplitter {
 public:
  explicit ListLineSplitter(std::function<void(std::string_view line)> onLine) : onLine_(std::move(onLine)) {}
  void feed(std::string_view block);
  void finish();

 private:
  void emit(std::string_view line);

  std::function<void(std::string_view)> onLine_;
  std::string pending_;  // the start of a line that crosses a block's end
  bool ended_ = false;   // a 0x1A was seen
};

// Calls `onLine` with each line of the list file `path`, read in blocks.
// Throws platform::FileError when it cannot be opened or read.
void forEachListLine(const std::filesystem::path& path, const std::function<void(std::string_view line)>& onLine);

// The same lines from a list held whole, as the list file gives them.
void forEachListLineOf(std::string_view content, const std::function<void(std::string_view line)>& onLine);

// The list file's bytes, read once so that what is checked is what is read.
// Throws platform::FileError when it cannot be read or holds more than `limit` bytes.
std::string readListFile(const std::filesystem::path& path, std::size_t limit);

// The two halves the launcher keeps of a line: the text before its first ","
// (size, "|" and CRC) and the text after its last "," (the path). A line without
// "," gives itself as both halves.
struct ListLineHalves {
  std::string head;
  std::string path;
};
ListLineHalves splitListLine(std::string_view line);

}  // namespace update
