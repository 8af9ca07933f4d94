// The checks of the client files an update list names, made ahead on every
// core and handed to the update selection in the list's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

// The folders of client files (relative to `folder`) that do not exist, each
// looked up once: a file in one needs no look-up of its own. Under Wine a
// missing name costs a case-blind scan of the folder above it, so a fresh
// install's thousand files in a dozen folders cost a dozen scans.
class MissingFolders {
 public:
  MissingFolders() = default;
  MissingFolders(const std::filesystem::path& folder, const std::vector<std::string>& names);
  // Whether the folder holding client file `name` was missing.
  bool holds(std::string_view name) const;

 private:
  std::vector<std::string> missing_;  // sorted
};

// Checks every name on `workers` threads, the calling thread among them (0:
// std::thread::hardware_concurrency). The files are taken in order, each by
// the next free worker; entry i is the check of names[i]. When a thread cannot
// be started, fewer do the work. A name in one of `missing` is no regular
// file, found without a look-up.
std::vector<ClientFileCheck> checkClientFiles(const std::filesystem::path& folder,
                                              const std::vector<std::string>& names, unsigned workers = 0,
                                              const MissingFolders& missing = {});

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

  // The size of client file `name` as a check taken found it: 0 when no
  // regular file was there, nothing when it was not checked or its check failed.
  std::optional<std::uint64_t> sizeFound(std::string_view name) const;
  // Whether the folder of client file `name` was missing when checked: then
  // nothing of that name or beside it was there either.
  bool folderWasMissing(std::string_view name) const { return missing_.holds(name); }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> names_;
  MissingFolders missing_;
  std::vector<ClientFileCheck> checks_;
  std::size_t next_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> sizes_;  // of the checks taken
};

// Per path field: whether its download file surely is not there, so that it
// need not be looked for. Its folder was missing when checked (and only the
// update writes download files), and no field before names the same one (a
// download a failed transfer left may be there by its turn).
std::vector<bool> downloadsSurelyAbsent(const ClientFileChecks& checks, const std::vector<std::string>& pathFields);

}  // namespace update
