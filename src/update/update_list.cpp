/*
 * Splits the update list into entry lines, either from text held whole (listLines) or from blocks
 * fed to ListLineSplitter, which the file readers here drive. entryLine is the one filter both
 * paths share. The file also reads the list file under a byte limit and splits a line into the two
 * halves the launcher keeps.
 */
#include "update/update_list.h"

#include <optional>

#include "platform/file_text.h"
#include "text/text.h"

namespace update {

namespace {

// A line without its line end, or nothing for one that holds no entry.
std::optional<std::string_view> entryLine(std::string_view line) {
  // Only one CR at the line's end is dropped, so CR LF and LF lines read alike.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (text::trim(line).empty()) return std::nullopt;
  return line;
}

}  // namespace

std::vector<std::string_view> listLines(std::string_view content) {
  content = content.substr(0, content.find('\x1A'));
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    const std::string_view line = content.substr(0, lf);
    content = lf == std::string_view::npos ? std::string_view{} : content.substr(lf + 1);
    if (const auto entry = entryLine(line)) lines.push_back(*entry);
  }
  return lines;
}

void ListLineSplitter::feed(std::string_view block) {
  if (ended_) return;
  if (const std::size_t end = block.find('\x1A'); end != std::string_view::npos) {
    block = block.substr(0, end);
    ended_ = true;
  }
  // A line wholly inside the block is passed as a view of it; one begun in an earlier block is
  // finished in pending_ first. Feeding "ab\r" then "\ncd" gives "ab", while "cd" is held until
  // the next LF or finish().
  for (std::size_t lf; (lf = block.find('\n')) != std::string_view::npos; block.remove_prefix(lf + 1)) {
    if (pending_.empty()) {
      emit(block.substr(0, lf));
    } else {
      pending_.append(block.substr(0, lf));
      emit(pending_);
      pending_.clear();
    }
  }
  pending_.append(block);
}

void ListLineSplitter::finish() {
  if (!pending_.empty()) emit(pending_);
  pending_.clear();
  ended_ = true;
}

void ListLineSplitter::emit(std::string_view line) {
  if (const auto entry = entryLine(line)) onLine_(*entry);
}

void forEachListLine(const std::filesystem::path& path, const std::function<void(std::string_view line)>& onLine) {
  ListLineSplitter splitter(onLine);
  platform::readFileBlocks(path, [&splitter](std::string_view block) { splitter.feed(block); });
  splitter.finish();
}

void forEachListLineOf(std::string_view content, const std::function<void(std::string_view line)>& onLine) {
  ListLineSplitter splitter(onLine);
  splitter.feed(content);
  splitter.finish();
}

std::string readListFile(const std::filesystem::path& path, std::size_t limit) {
  std::string bytes;
  platform::readFileBlocks(path, [&](std::string_view block) {
    // Longer than any list the download lets through: not the downloaded one.
    if (block.size() > limit - bytes.size()) {
      throw platform::FileError(0, "The update list " + path.filename().string() + " is longer than " +
                                       std::to_string(limit) + " bytes.");
    }
    bytes += block;
  });
  return bytes;
}

ListLineHalves splitListLine(std::string_view line) {
  const std::size_t k = text::firstDelimiter(",", line);
  const std::size_t last = line.rfind(',');
  return {std::string(line.substr(0, k)),
          std::string(last == std::string_view::npos ? line : line.substr(last + 1))};
}

}  // namespace update
