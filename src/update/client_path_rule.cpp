#include "update/client_path_rule.h"

#include <array>
#include <vector>

#include "text/text.h"
#include "update/entry_names.h"
#include "update/installed_files.h"

namespace update {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Windows opens a device for these names whatever follows the first dot, and
// ignores blanks before that dot. The superscript digits (code page 1252 bytes
// B9, B2, B3) and 0 count as port numbers too.
bool isDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = text::upperAscii(base);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view name : kPlain) {
    if (upper == name) return true;
  }
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
    const char n = upper[3];
    return (n >= '0' && n <= '9') || n == '\xB9' || n == '\xB2' || n == '\xB3';
  }
  return false;
}

std::optional<std::string> componentRefusal(std::string_view c) {
  if (c.empty()) return "has an empty folder or file name";
  if (c == "..") return "leaves the client folder through \"..\"";
  if (c.back() == '.' || c.back() == ' ') return "has a name ending in a dot or a blank: " + quoted(c);
  if (isDeviceName(c)) return "names a device: " + quoted(c);
  const std::string upper = text::upperAscii(c);
  if (upper.ends_with(text::upperAscii(kPartialFileSuffix))) {
    return "is named like a file the update writes for itself: " + quoted(c);
  }
  return std::nullopt;
}

// The checks every client path passes, whatever it names: the characters,
// absolute, UNC, drive and stream forms.
std::optional<std::string> shapeRefusal(std::string_view path) {
  if (path.empty()) return "the path is empty";
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 32) return "the path " + quoted(path) + " holds a control character";
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
      return "the path " + quoted(path) + " holds the character " + std::string(1, c);
    }
  }
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    return "the path " + quoted(path) + " names another computer";
  }
  if (isSeparator(path[0])) return "the path " + quoted(path) + " is absolute";
  if (path.find(':') != std::string_view::npos) {
    return "the path " + quoted(path) + " holds a \":\" (drive or stream)";
  }
  return std::nullopt;
}

std::optional<std::string> componentsRefusal(std::string_view shown, std::string_view path) {
  for (const std::string_view c : components(path)) {
    if (auto why = componentRefusal(c)) return "the path " + quoted(shown) + " " + *why;
  }
  return std::nullopt;
}

// The record of placed files lives in the client folder's root; a list that
// wrote it would choose what the uninstaller deletes, and a folder of its name
// would keep it from being written.
std::optional<std::string> recordRefusal(std::string_view shown, std::string_view client) {
  const std::string_view first = client.substr(0, client.find_first_of("\\/"));
  if (text::upperAscii(first) != text::upperAscii(kInstalledFilesName)) return std::nullopt;
  return "the path " + quoted(shown) + " is named like a file the launcher keeps for itself";
}

}  // namespace

std::optional<std::string> clientPathRefusal(std::string_view pathField) {
  if (auto why = shapeRefusal(pathField)) return why;
  if (!endsInRar(pathField)) return "the path " + quoted(pathField) + " does not end in \".rar\"";
  const std::string client = clientFileName(pathField);
  if (client.empty() || isSeparator(client.back())) {
    return "the path " + quoted(pathField) + " names no client file";
  }
  // The client file's components are the download file's, but for the last
  // one, which lacks ".rar": both lists are checked.
  if (auto why = componentsRefusal(pathField, pathField)) return why;
  if (auto why = componentsRefusal(pathField, client)) return why;
  return recordRefusal(pathField, client);
}

std::optional<std::string> clientFileRefusal(std::string_view name) {
  if (auto why = shapeRefusal(name)) return why;
  if (auto why = componentsRefusal(name, name)) return why;
  return recordRefusal(name, name);
}

}  // namespace update
