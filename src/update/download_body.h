// A response body on its way to being inflated. A small file fetched from its
// start is held in memory: that spares the download file's creation, its
// reopening and its deletion, which under Wine cost more than the small file
// itself. Any other body goes to its download file as it arrives. A held body
// that is not inflated after all is written to the download file, so that what
// stays for a later run is the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/http_client.h"
#include "update/download_file.h"

namespace update {

// Bodies of at most this many bytes may be held, one per transfer at once.
inline constexpr std::uint64_t kHeldBodyMost = std::uint64_t{1} << 20;

class DownloadBody : public platform::ResponseSink {
 public:
  // Held in `*hold` (emptied first; its memory is the caller's to keep for
  // the next body) when there is one; otherwise the download file is created
  // (or, with `resume`, kept to go on after its bytes) as DownloadFile does.
  DownloadBody(std::filesystem::path file, bool resume, std::vector<unsigned char>* hold);

  void start(std::int64_t offset) override;
  void write(const void* data, std::size_t size) override;
  // The bytes of the body so far.
  std::int64_t written() const;
  bool held() const { return !file_.has_value(); }
  std::span<const unsigned char> bytes() const { return *held_; }

  // Closes the download file; a held body is written to it first, as far as
  // the disk lets it (it is only what a later run may go on from). Throws
  // platform::FileError when the open download file cannot be closed.
  void keep();
  // Closes and deletes the download file, or forgets the held body.
  void drop();

 private:
  std::filesystem::path path_;
  std::optional<DownloadFile> file_;
  std::vector<unsigned char>* held_;
};

}  // namespace update
