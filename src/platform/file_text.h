// Client files as the launcher names them: code page 1252 texts relative to the
// client folder, with "\" between folders.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/sequential_file.h"

namespace platform {

// The file system path of `name` (code page 1252, "\" or "/" between folders)
// inside `folder`.
std::filesystem::path clientPath(const std::filesystem::path& folder, std::string_view name);

// An error reading or writing a file, with the text the user is shown.
class FileError : public std::runtime_error {
 public:
  FileError(SystemError code, const std::string& message) : std::runtime_error(message), code_(code) {}
  SystemError code() const { return code_; }

 private:
  SystemError code_;
};

// True when `path` names an existing regular file (a folder does not count).
bool isRegularFile(const std::filesystem::path& path);

// The whole content of a file; throws FileError when it cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& path);

// The content of a file, handed to `onBlock` block by block in order; throws
// FileError as readWholeFile does.
void readFileBlocks(const std::filesystem::path& path, const std::function<void(std::string_view block)>& onBlock);

}  // namespace platform
