// The update list: its lines read whole and in blocks of any size (both must
// agree), each line's two halves, and the choice of the entries to fetch.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/client_path_rule.h"
#include "update/update_list.h"
#include "update/update_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the block size the list arrives in.
  const std::size_t block = 1 + data[0] % 17;
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::vector<std::string_view> lines = update::listLines(content);

  std::vector<std::string> streamed;
  update::ListLineSplitter splitter([&streamed](std::string_view line) { streamed.emplace_back(line); });
  for (std::size_t at = 0; at < content.size(); at += block) splitter.feed(content.substr(at, block));
  splitter.finish();
  if (streamed.size() != lines.size()) __builtin_trap();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (streamed[i] != lines[i]) __builtin_trap();
    // Only the one CR before the LF goes with the line end; other CRs stay.
    if (lines[i].find('\n') != std::string_view::npos) __builtin_trap();
  }

  std::vector<std::string> listBox1;
  std::vector<std::string> listBox2;
  for (const std::string_view line : lines) {
    auto halves = update::splitListLine(line);
    if (halves.path.find(',') != std::string::npos) __builtin_trap();
    (void)update::expectedCrcOf(halves.head);
    (void)update::listedCrcOf(halves.head);
    if (update::sizeFieldOf(halves.head).find('|') != std::string_view::npos) __builtin_trap();
    listBox1.push_back(std::move(halves.head));
    listBox2.push_back(std::move(halves.path));
  }

  // Client files: present with a CRC that follows the name's length, or absent.
  const update::ClientFileInspector inspect = [](const std::string& name) -> std::optional<std::string> {
    if (name.size() % 3 == 0) return std::nullopt;
    return name.size() % 3 == 1 ? std::string("00000000") : std::string("1234ABCD");
  };
  try {
    const update::UpdateSelection selection = update::selectUpdates(listBox1, listBox2, inspect);
    if (selection.ListUp.size() != selection.ListUpBaixar.size()) __builtin_trap();
    if (selection.ListUp.size() + selection.refused.size() > listBox2.size()) __builtin_trap();
    // Nothing queued is refused by the path rule.
    for (const std::string& path : selection.ListUpBaixar) {
      if (update::clientPathRefusal(path)) __builtin_trap();
    }
  } catch (const update::SizeFieldError& e) {
    if (e.index() >= listBox2.size()) __builtin_trap();
  }
  return 0;
}
