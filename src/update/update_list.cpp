#include "update/update_list.h"

#include "text/text.h"

namespace update {

std::vector<std::string_view> listLines(std::string_view content) {
  content = content.substr(0, content.find('\x1A'));
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    content = lf == std::string_view::npos ? std::string_view{} : content.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::trim(line).empty()) lines.push_back(line);
  }
  return lines;
}

ListLineHalves splitListLine(std::string_view line) {
  const std::size_t k = text::firstDelimiter(",", line);
  const std::size_t last = line.rfind(',');
  return {std::string(line.substr(0, k)),
          std::string(last == std::string_view::npos ? line : line.substr(last + 1))};
}

}  // namespace update
