/*
 * Sends a response body either into a caller-owned byte vector or into a DownloadFile. The
 * constructor chooses once, by whether a hold vector is given, and every later call branches on
 * whether file_ was opened.
 */
#include "update/download_body.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_writer.h"

namespace update {

DownloadBody::DownloadBody(std::filesystem::path file, bool resume, std::vector<unsigned char>* hold)
    : path_(std::move(file)), held_(hold) {
  if (held_ != nullptr) {
    held_->clear();
  } else {
    // Only this branch touches the disk; with resume, written() starts at the bytes the file
    // already holds.
    file_.emplace(path_, resume);
  }
}

void DownloadBody::start(std::int64_t offset) {
  if (file_) {
    file_->start(offset);
    return;
  }
  // A held body always starts at byte 0: an offset of 0 after 500 held bytes clears them, and any
  // other offset is refused.
  if (offset == written()) return;
  if (offset != 0) {
    throw std::logic_error("A body from byte " + std::to_string(offset) + " does not follow the " +
                           std::to_string(written()) + " bytes held");
  }
  held_->clear();
}

void DownloadBody::write(const void* data, std::size_t size) {
  if (file_) {
    file_->write(data, size);
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  held_->insert(held_->end(), bytes, bytes + size);
}

std::int64_t DownloadBody::written() const {
  return file_ ? file_->written() : static_cast<std::int64_t>(held_->size());
}

void DownloadBody::keep() {
  if (file_) {
    file_->close();
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  platform::SequentialWriter out;
  if (out.create(path_) == 0 && out.write(held_->data(), held_->size()) == 0) {
    out.close();
  } else {
    out.close();
    platform::removeFile(path_);  // what a failed write left is not trusted to go on from
  }
  // Cleared on either outcome, so the caller's vector is empty for its next body.
  held_->clear();
}

void DownloadBody::drop() {
  if (file_) {
    file_->close();
    platform::removeFile(path_);
    return;
  }
  held_->clear();
}

}  // namespace update
