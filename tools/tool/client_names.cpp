#include "tool/client_names.h"

#include <algorithm>
#include <map>

#include "text/cp1252.h"
#include "tool/terminal_text.h"
#include "update/client_path_rule.h"

namespace tool {

namespace {

// Bytes that code page 1252 leaves undefined: Windows maps them to C1
// controls, which do not survive every conversion on the way to a file name.
bool isUndefinedInCp1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper case as Windows compares names, for the letters of code page 1252.
char foldCp1252(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
  switch (b) {
    case 0x9A: return '\x8A';  // s caron
    case 0x9C: return '\x8C';  // oe
    case 0x9E: return '\x8E';  // z caron
    case 0xFF: return '\x9F';  // y diaeresis
    default: return c;
  }
}

std::string foldName(std::string_view cp1252) {
  std::string out(cp1252);
  std::transform(out.begin(), out.end(), out.begin(), foldCp1252);
  return out;
}

// Device names Windows reserves in every folder, with any extension; the
// superscript digits of code page 1252 count as digits there.
bool isReservedDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  std::transform(upper.begin(), upper.end(), upper.begin(), upperAscii);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$") {
    return true;
  }
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
    const auto digit = static_cast<unsigned char>(upper[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

bool containsRarIgnoringCase(std::string_view s) {
  std::string upper(s);
  std::transform(upper.begin(), upper.end(), upper.begin(), upperAscii);
  return upper.find(".RAR") != std::string::npos;
}

}  // namespace

std::optional<std::string> listPathOf(std::string_view relative) {
  std::optional<std::string> path = text::utf8ToCp1252(relative);
  if (!path) return std::nullopt;
  std::replace(path->begin(), path->end(), '/', '\\');
  *path += ".rar";
  return path;
}

std::vector<std::string> nameProblems(std::string_view relative) {
  std::vector<std::string> problems;
  const std::optional<std::string> cp1252 = text::utf8ToCp1252(relative);
  if (!cp1252) {
    problems.push_back("holds characters outside code page 1252 (or is not UTF-8)");
  } else if (std::any_of(cp1252->begin(), cp1252->end(),
                         [](char c) { return isUndefinedInCp1252(static_cast<unsigned char>(c)); })) {
    problems.push_back("holds a character code page 1252 leaves undefined");
  }
  // The remaining checks look at ASCII bytes, which UTF-8 and code page 1252
  // share; the superscript digits of device names need the code page form.
  const std::string_view name = cp1252 ? std::string_view(*cp1252) : relative;
  if (name.find(',') != std::string_view::npos) {
    problems.push_back("contains \",\", which ends the size and CRC of a list line");
  }
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) {
    problems.push_back("contains control characters");
  }
  if (name.find_first_of("<>:\"|?*\\") != std::string_view::npos) {
    problems.push_back("contains one of < > : \" | ? * \\, which Windows does not allow in names");
  }
  if (containsRarIgnoringCase(name)) {
    problems.push_back("contains \".rar\", which launchers that strip every \".rar\" from the names they write would misplace");
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view component = name.substr(start, slash - start);
    if (isReservedDeviceName(component)) {
      problems.push_back(quotedCp1252(component) + " is a device name on Windows");
    }
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
      problems.push_back(quotedCp1252(component) + " ends in a dot or a blank, which Windows drops");
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Whatever else the launcher refuses to fetch (it checks every entry before
  // writing a file): a name this tool let through must not stall an update.
  if (problems.empty() && cp1252) {
    if (const auto refusal = update::clientPathRefusal(*listPathOf(relative))) {
      problems.push_back("is refused by the launcher: " + text::cp1252ToUtf8(*refusal));
    }
  }
  return problems;
}

std::vector<NameRefusal> refusedNames(const std::vector<ClientFile>& files) {
  std::vector<NameRefusal> refusals;
  std::map<std::string, std::string> folders;  // folded folder path -> that folder's relative path
  for (const ClientFile& file : files) {
    for (std::size_t slash = file.relative.find('/'); slash != std::string::npos;
         slash = file.relative.find('/', slash + 1)) {
      const std::string folder = file.relative.substr(0, slash);
      if (const auto cp1252 = text::utf8ToCp1252(folder)) folders.emplace(foldName(*cp1252), folder);
    }
  }
  std::map<std::string, std::string> seen;  // folded path -> the first file's relative path
  for (const ClientFile& file : files) {
    for (std::string& problem : nameProblems(file.relative)) refusals.push_back({file.relative, std::move(problem)});
    if (file.size > kLargestListedSize) {
      refusals.push_back({file.relative, "is " + std::to_string(file.size) +
                                             " bytes, more than the 2147483647 a list line can carry"});
    }
    const auto cp1252 = text::utf8ToCp1252(file.relative);
    if (!cp1252) continue;
    const std::string folded = foldName(*cp1252);
    const auto [at, inserted] = seen.emplace(folded, file.relative);
    if (!inserted) {
      refusals.push_back({file.relative, "differs only in letter case from " + quotedUtf8(at->second) +
                                             ", and Windows takes them for the same file"});
    }
    if (const auto folder = folders.find(folded); folder != folders.end()) {
      refusals.push_back({file.relative, "differs only in letter case from the folder " +
                                             quotedUtf8(folder->second) + ", and Windows takes them for the same name"});
    }
  }
  return refusals;
}

}  // namespace tool
