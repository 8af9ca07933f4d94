/*
 * Writes one response body to a file in sequence and keeps a running byte count that decides
 * whether a new body can continue it; every writer failure becomes a platform::FileError through
 * fail.
 */
#include "update/download_file.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/file_text.h"

namespace update {

namespace {
// The message quotes only the file's last path component, its UTF-8 bytes copied as they are,
// followed by the system's text for the error.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, platform::SystemError e) {
  const std::u8string name = path.filename().u8string();
  throw platform::FileError(e, std::string(what) + " \"" + std::string(name.begin(), name.end()) + "\". " +
                                   platform::systemErrorText(e));
}
}  // namespace

DownloadFile::DownloadFile(std::filesystem::path path, bool keepExisting) : path_(std::move(path)) {
  if (keepExisting) {
    std::uint64_t size = 0;
    // append reports the existing length, so a 300-byte file gives written_ 300 and a later
    // start(300) changes nothing.
    if (const auto e = writer_.append(path_, size)) fail("Cannot create file", path_, e);
    written_ = static_cast<std::int64_t>(size);
    return;
  }
  if (const auto e = writer_.create(path_)) fail("Cannot create file", path_, e);
}

void DownloadFile::start(std::int64_t offset) {
  if (offset == written_) return;
  if (offset != 0) {
    throw std::logic_error("A body from byte " + std::to_string(offset) + " does not follow the " +
                           std::to_string(written_) + " bytes of the file");
  }
  // The whole resource again: the file starts over.
  if (const auto e = writer_.close()) fail("Cannot close file", path_, e);
  if (const auto e = writer_.create(path_)) fail("Cannot create file", path_, e);
  written_ = 0;
}

void DownloadFile::write(const void* data, std::size_t size) {
  if (const auto e = writer_.write(data, size)) fail("Cannot write file", path_, e);
  // Counted only after the write succeeds, so a failed block leaves written_ at the bytes already
  // written.
  written_ += static_cast<std::int64_t>(size);
}

void DownloadFile::close() {
  if (const auto e = writer_.close()) fail("Cannot close file", path_, e);
}

}  // namespace update
