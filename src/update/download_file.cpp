#include "update/download_file.h"

#include <utility>

#include "platform/file_text.h"

namespace update {

namespace {
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, platform::SystemError e) {
  const std::u8string name = path.filename().u8string();
  throw platform::FileError(e, std::string(what) + " \"" + std::string(name.begin(), name.end()) + "\". " +
                                   platform::systemErrorText(e));
}
}  // namespace

DownloadFile::DownloadFile(std::filesystem::path path) : path_(std::move(path)) {
  if (const auto e = writer_.create(path_)) fail("Cannot create file", path_, e);
}

void DownloadFile::write(const void* data, std::size_t size) {
  if (const auto e = writer_.write(data, size)) fail("Cannot write file", path_, e);
}

void DownloadFile::close() {
  if (const auto e = writer_.close()) fail("Cannot close file", path_, e);
}

}  // namespace update
