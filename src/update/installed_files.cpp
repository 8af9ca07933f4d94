/*
 * Reads and writes the record of placed client files as UTF-16LE text after a byte order mark,
 * with one name on each CRLF-ended line. Each line read is converted to code page 1252, and each
 * name read or written passes through NameSet. NameSet turns "/" into "\", drops names that
 * clientFileRefusal refuses, and keeps one spelling per upper-cased name. Writing goes to the
 * partial file beside the record, which is flushed, closed and then renamed over the record; on
 * any failure the partial file is removed and platform::FileError is thrown.
 */
#include "update/installed_files.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>

#include "platform/file_text.h"
#include "platform/file_writer.h"
#include "text/cp1252.h"
#include "text/text.h"
#include "update/client_path_rule.h"
#include "update/inflate_file.h"

namespace update {

namespace {

// The UTF-16LE byte order mark: every record written starts with it, and reading refuses any file
// that does not.
constexpr std::string_view kByteOrderMark = "\xFF\xFE";

std::string shownName(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return text::utf8ToCp1252Lossy(std::string(u8.begin(), u8.end()));
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, platform::SystemError e) {
  throw platform::FileError(e, std::string(what) + " \"" + shownName(path) + "\". " + platform::systemErrorText(e));
}

// One spelling per name regardless of ASCII case (Windows takes them for one
// file), the first one met kept, in the order of the upper-case spellings so
// that the same set always gives the same record.
class NameSet {
 public:
  void add(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    if (clientFileRefusal(name)) return;
    std::string key = text::upperAscii(name);
    // try_emplace keeps the first spelling, so after "Data/a.txt" a later "DATA\A.TXT" maps to the
    // same key and is dropped.
    names_.try_emplace(std::move(key), std::move(name));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(names_.size());
    for (const auto& entry : names_) out.push_back(entry.second);
    return out;
  }

 private:
  std::map<std::string, std::string> names_;
};

// A trailing odd byte is ignored, so 5 bytes give 2 units.
std::u16string utf16LeUnits(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(low | (high << 8));
  }
  return units;
}

void appendUtf16Le(std::string& out, std::u16string_view units) {
  for (const char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

// CRLF follows every name, the last one too; an empty list gives the mark alone.
std::string recordBytes(const std::vector<std::string>& names) {
  std::string bytes(kByteOrderMark);
  for (const std::string& name : names) {
    appendUtf16Le(bytes, text::cp1252ToUtf16(name));
    appendUtf16Le(bytes, u"\r\n");
  }
  return bytes;
}

}  // namespace

std::vector<std::string> readInstalledFiles(const std::filesystem::path& file) {
  std::error_code ec;
  // Only a path that does not exist gives an empty record here; any other status goes on to the
  // read.
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return {};
  const std::string bytes = platform::readWholeFile(file);
  // Without the mark it is no record this launcher wrote: nothing in it is
  // taken for a file to delete.
  if (!bytes.starts_with(kByteOrderMark)) return {};
  const std::u16string units = utf16LeUnits(std::string_view(bytes).substr(kByteOrderMark.size()));
  NameSet set;
  std::size_t start = 0;
  // A final line without LF is still taken, and a trailing LF ends the loop because start then
  // equals the size; lines that do not convert to code page 1252 are skipped.
  while (start < units.size()) {
    std::size_t end = units.find(u'\n', start);
    if (end == std::u16string::npos) end = units.size();
    std::u16string_view line = std::u16string_view(units).substr(start, end - start);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    if (auto name = text::utf16ToCp1252(line)) set.add(std::move(*name));
    start = end + 1;
  }
  return set.names();
}

void writeInstalledFiles(const std::filesystem::path& file, const std::vector<std::string>& names) {
  NameSet set;
  for (const std::string& name : names) set.add(name);
  const std::string bytes = recordBytes(set.names());
  const std::filesystem::path partial = partialFilePath(file);
  platform::SequentialWriter out;
  if (const auto e = out.create(partial)) fail("Cannot create file", partial, e);
  platform::SystemError e = out.write(bytes.data(), bytes.size());
  if (e == 0) e = out.flushToDisk();
  // Close is always called, but its error counts only when the write and flush succeeded, so the
  // first failure is the one reported.
  if (const auto closed = out.close(); e == 0) e = closed;
  if (e != 0) {
    platform::removeFile(partial);
    fail("Cannot write file", partial, e);
  }
  if (const auto replaced = platform::replaceFile(partial, file)) {
    platform::removeFile(partial);
    fail("Cannot replace file", file, replaced);
  }
}

void addInstalledFiles(const std::filesystem::path& file, const std::vector<std::string>& names) {
  // The names already recorded come first, so their spelling wins over a new name that differs
  // only in case.
  std::vector<std::string> all = readInstalledFiles(file);
  all.insert(all.end(), names.begin(), names.end());
  writeInstalledFiles(file, all);
}

}  // namespace update
