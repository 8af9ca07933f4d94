// The checks of the client files an update list names, made ahead on every
// core and handed to the update selection in the list's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// What checking one client file found, as the launcher checks it inline:
// whether a regular file of that name exists and, when it does, what
// FileChecksum gave for it.
struct ClientFileCheck {
  bool regularFile = false;
  std::uint32_t crc = 0;
  std::int64_t byteCount = -1;  // -1 when the open failed and FileChecksum left the count alone
  std::uint16_t ioResult = 0;
  // What either step raised (a failed close, for one); with regularFile false,
  // it was raised before the file was found.
  std::exception_ptr error;

  // Does to the launcher's fields what the inline check did: false, touching
  // nothing, when no regular file of that name exists; else gives `crc`,
  // `byteCount` and `ioResult` what FileChecksum gave them and returns true.
  // Raises what the check raised, with the fields changed as far as they had
  // been then.
  bool replay(std::uint32_t& crc, std::int64_t& byteCount, std::uint16_t& ioResult) const;
};

// Checks the client file `name` (relative to `folder`, as platform::clientPath
// takes it): platform::isRegularFile, then FileChecksum. Raises nothing: what
// the steps raise is kept in the result.
ClientFileCheck checkClientFile(const std::filesystem::path& folder, std::string_view name);

// Checks every name on `workers` threads, the calling thread among them (0:
// std::thread::hardware_concurrency). The files are taken in order, each by
// the next free worker; entry i is the check of names[i]. When a thread cannot
// be started, fewer do the work.
std::vector<ClientFileCheck> checkClientFiles(const std::filesystem::path& folder,
                                              const std::vector<std::string>& names, unsigned workers = 0);

// The client files selectUpdates inspects for these path fields, in the order
// it asks: the client file name of each path field the client path rule
// accepts. Refused fields give none, so their files are never opened.
std::vector<std::string> inspectedClientFiles(const std::vector<std::string>& listBox2);

// The checks of the client files a selection over `listBox2` will inspect,
// all made when this is built, then taken one by one in the selection's order.
class ClientFileChecks {
 public:
  ClientFileChecks(std::filesystem::path folder, const std::vector<std::string>& listBox2, unsigned workers = 0);

  // The check of the client file `name`: the one made ahead when `name` is the
  // next one expected, else one made now.
  ClientFileCheck take(std::string_view name);

 private:
  std::filesystem::path folder_;
  std::vector<std::string> names_;
  std::vector<ClientFileCheck> checks_;
  std::size_t next_ = 0;
};

}  // namespace update
