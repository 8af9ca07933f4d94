// The local file a response body is written to: created (or emptied) before the
// request, written block by block, closed whatever the request's outcome. A
// transfer that broke off may go on where the file ends.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/file_writer.h"
#include "platform/http_client.h"

namespace update {

class DownloadFile : public platform::ResponseSink {
 public:
  // Throws platform::FileError when the file cannot be created. With
  // `keepExisting`, the bytes an existing file holds stay and the body goes
  // on after them (written() says how many).
  explicit DownloadFile(std::filesystem::path path, bool keepExisting = false);
  // A body from `offset` on: nothing changes when the file holds exactly the
  // bytes before it; 0 empties the file first. Throws std::logic_error for any
  // other offset, platform::FileError when the file cannot be made anew.
  void start(std::int64_t offset) override;
  // Throws platform::FileError when the block cannot be written.
  void write(const void* data, std::size_t size) override;
  // Throws platform::FileError when the file cannot be closed.
  void close();
  // The bytes in the file.
  std::int64_t written() const { return written_; }

 private:
  std::filesystem::path path_;
  platform::SequentialWriter writer_;
  std::int64_t written_ = 0;
};

}  // namespace update
