/*
 * Derives the names an update entry's path field stands for, matching the ".rar" suffix without
 * regard to ASCII case and building a percent-encoded site path.
 */
#include "update/entry_names.h"

#include "text/cp1252.h"
#include "text/text.h"

namespace update {

namespace {
constexpr std::string_view kRar = ".rar";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
}  // namespace

bool endsInRar(std::string_view name) {
  // Only the last four characters are uppercased and compared, so "x.RaR" matches and a name under
  // four characters never does.
  return name.size() >= kRar.size() && text::upperAscii(name.substr(name.size() - kRar.size())) == ".RAR";
}

std::string clientFileName(std::string_view pathField) {
  if (!endsInRar(pathField)) return {};
  return std::string(pathField.substr(0, pathField.size() - kRar.size()));
}

std::string downloadFileName(std::string_view pathField) { return std::string(pathField); }

std::string displayName(std::string_view pathField) {
  const std::string client = clientFileName(pathField);
  // A name without separators is kept whole, and an empty client name stays empty.
  const std::size_t slash = client.find_last_of("\\/");
  return slash == std::string::npos ? client : client.substr(slash + 1);
}

std::string updateUrlPath(std::string_view pathField) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "Update/";
  // A non-ASCII code page 1252 byte becomes several UTF-8 bytes, each percent-encoded on its own.
  for (const char c : text::cp1252ToUtf8(pathField)) {
    const auto b = static_cast<unsigned char>(c);
    if (isSeparator(c)) {
      out += '/';
    } else if (isUnreserved(b)) {
      out += c;
    } else {
      out += '%';
      // High nibble first, in uppercase: a space (0x20) becomes %20.
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

}  // namespace update
