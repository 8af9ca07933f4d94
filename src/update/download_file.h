// The local file a response body is written to: created (or emptied) before the
// request, written block by block, closed whatever the request's outcome.
#pragma once

#include <filesystem>

#include "platform/file_writer.h"
#include "platform/http_client.h"

namespace update {

class DownloadFile : public platform::ResponseSink {
 public:
  // Throws platform::FileError when the file cannot be created.
  explicit DownloadFile(std::filesystem::path path);
  // Throws platform::FileError when the block cannot be written.
  void write(const void* data, std::size_t size) override;
  // Throws platform::FileError when the file cannot be closed.
  void close();

 private:
  std::filesystem::path path_;
  platform::SequentialWriter writer_;
};

}  // namespace update
