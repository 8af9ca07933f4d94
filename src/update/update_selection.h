// Choosing the client files to fetch: every list entry whose client file is
// missing or has another CRC-32 than the list says, with their total size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/integer_text.h"

namespace update {

// The CRC-32 text (8 upper-case hexadecimal digits) of the client file of that
// name, or nothing when no regular file of that name exists. Called only for
// names the client path rule accepts.
using ClientFileInspector = std::function<std::optional<std::string>(const std::string& clientName)>;

// An entry left out because its path would leave the client folder.
struct RefusedEntry {
  std::size_t index = 0;  // in ListBox1 and ListBox2
  std::string pathField;
  std::string reason;
};

struct UpdateSelection {
  std::vector<std::string> ListUp;        // ListBox1 entry + "," + ListBox2 entry, in list order
  std::vector<std::string> ListUpBaixar;  // the path fields of the same entries: the download queue
  std::int64_t totalBytes = 0;            // the sum of their size fields
  // The trimmed CRC field of the last entry whose client file existed; empty when none did.
  std::string ExpectedCrc;
  std::vector<RefusedEntry> refused;
};

// The CRC field of a ListBox1 entry: after its first "|" (the whole entry when
// there is none), at most 50 bytes, bytes 0 to 32 removed at both ends.
std::string expectedCrcOf(std::string_view listBox1Entry);

// The CRC field of a ListBox1 entry as a number: 8 hexadecimal digits, letters
// in either case; nothing for any other text.
std::optional<std::uint32_t> listedCrcOf(std::string_view listBox1Entry);

// The size field of a ListBox1 entry: before its first "|" (empty when there is none).
std::string_view sizeFieldOf(std::string_view listBox1Entry);

// A queued entry whose size field is not an integer. The message is the one
// the user is shown; `partial` holds the selection as it stood then: the
// entries queued before it and the failing entry itself, which is queued before
// its size is read, with the sizes of the entries before it.
class SizeFieldError : public text::ConvertError {
 public:
  SizeFieldError(const std::string& message, UpdateSelection partial, std::size_t index)
      : text::ConvertError(message), partial_(std::move(partial)), index_(index) {}
  const UpdateSelection& partial() const { return partial_; }
  std::size_t index() const { return index_; }

 private:
  UpdateSelection partial_;
  std::size_t index_;
};

// Walks the entries i < listBox2.size() in order. An entry refused by the client
// path rule is reported and skipped without inspecting its file; one whose
// client file is missing, or whose CRC text differs from the trimmed CRC field
// (exact, case-sensitive), is queued and its size added. Duplicates are queued
// as often as they appear. Throws SizeFieldError at the first queued entry
// whose size field is not an integer.
UpdateSelection selectUpdates(const std::vector<std::string>& listBox1, const std::vector<std::string>& listBox2,
                              const ClientFileInspector& inspectClientFile);

}  // namespace update
