/*
 * Reads the fields of a list line's size|CRC half and picks the list entries to download. Each
 * path the client-path rule allows is queued unless the inspector reports a checksum equal to the
 * listed CRC. The listed sizes of the queued entries are summed.
 */
#include "update/update_selection.h"

#include "text/text.h"
#include "update/client_path_rule.h"
#include "update/entry_names.h"

namespace update {

namespace {
constexpr std::size_t kCrcFieldLimit = 50;
}  // namespace

std::string expectedCrcOf(std::string_view listBox1Entry) {
  const std::size_t bar = listBox1Entry.find('|');
  const std::string_view field =
      bar == std::string_view::npos ? listBox1Entry : listBox1Entry.substr(bar + 1);
  // Without "|" the whole entry is the CRC field; the field is cut to 50 characters, then trimmed:
  // "12| ABCD1234 " gives "ABCD1234".
  return std::string(text::trim(field.substr(0, kCrcFieldLimit)));
}

std::optional<std::uint32_t> listedCrcOf(std::string_view listBox1Entry) {
  const std::string field = expectedCrcOf(listBox1Entry);
  if (field.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : field) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Digits are read most significant first: "0000001F" gives 31.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string_view sizeFieldOf(std::string_view listBox1Entry) {
  const std::size_t bar = listBox1Entry.find('|');
  return bar == std::string_view::npos ? std::string_view{} : listBox1Entry.substr(0, bar);
}

UpdateSelection selectUpdates(const std::vector<std::string>& listBox1, const std::vector<std::string>& listBox2,
                              const ClientFileInspector& inspectClientFile) {
  UpdateSelection selection;
  for (std::size_t i = 0; i < listBox2.size(); ++i) {
    const std::string& path = listBox2[i];
    // The reader keeps both lists the same length; a missing half reads as empty.
    const std::string head = i < listBox1.size() ? listBox1[i] : std::string();
    if (auto reason = clientPathRefusal(path)) {
      selection.refused.push_back({i, path, std::move(*reason)});
      continue;
    }
    if (const auto crc = inspectClientFile(clientFileName(path))) {
      // ExpectedCrc is overwritten for each inspected file, so it keeps the CRC of the last one.
      selection.ExpectedCrc = expectedCrcOf(head);
      if (*crc == selection.ExpectedCrc) continue;
    }
    selection.ListUp.push_back(head + "," + path);
    selection.ListUpBaixar.push_back(path);
    const std::string_view size = sizeFieldOf(head);
    const auto bytes = text::parseInteger(size);
    // The error carries the selection so far and the index of the failing entry.
    if (!bytes) throw SizeFieldError(text::invalidIntegerMessage(size), std::move(selection), i);
    selection.totalBytes += *bytes;
  }
  return selection;
}

}  // namespace update
