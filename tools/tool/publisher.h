// Publishing a client folder: the update files under Lista/Update/ and the
// update list Lista/Lista.rar of a site folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checksum/content_hash.h"
#include "delta/chunker.h"
#include "tool/client_names.h"
#include "tool/client_scan.h"
#include "tool/tool_error.h"
#include "trust/signing_key.h"
#include "update/build_version.h"

namespace tool {

struct PublishOptions {
  std::filesystem::path clientFolder;
  std::filesystem::path siteFolder;
  int level = 9;           // zlib level, 0 to 9
  unsigned jobs = 0;       // compressing threads; 0: one per processor core
  bool reuse = true;       // keep the .rar of a file unchanged since the last publish
  bool chunks = true;      // also write the chunk store and each file's index
  int zstdLevel = 3;       // of the chunks
  // How new or changed files are cut: 8/32/128 KiB. A small edit costs the
  // chunks around it, and with packed indices the index is no longer what
  // smaller chunks make too large.
  delta::ChunkerParams chunker{8 * 1024, 32 * 1024, 128 * 1024};
  ScanOptions scan;
  // With a key, the signed manifest is written beside the list; without, a
  // manifest left by an earlier publish is removed.
  std::shared_ptr<const trust::SigningKey> signingKey;
  std::chrono::days manifestValidity{30};  // how long after publishing the manifest expires
  // With a key: a build of launcher.exe that the signed manifest offers to
  // launchers built with a key, which replace themselves with it. Without, the
  // build an earlier publish offered stays offered.
  std::optional<std::filesystem::path> launcherBuild;
};

// The signed manifest a publish wrote.
struct PublishedManifest {
  std::uint64_t version = 0;
  std::chrono::sys_seconds expires{};
};

struct PublishReport {
  std::size_t listed = 0;         // lines of the new list
  std::size_t compressed = 0;     // files compressed by this run
  std::size_t reused = 0;         // files whose .rar of the last run was kept
  std::size_t removed = 0;        // files deleted from the update folder
  std::size_t leftOut = 0;        // files and folders left out by exclusions
  std::uint64_t bytesIn = 0;      // client bytes compressed by this run
  std::uint64_t bytesOut = 0;     // update file bytes written by this run
  std::uint64_t listedBytes = 0;  // sum of the sizes in the list
  std::uint64_t chunksWritten = 0;  // chunks new to the store
  std::uint64_t chunkBytes = 0;     // stored bytes of those and of new indices
  std::chrono::duration<double> elapsed{};
  std::vector<std::string> warnings;
  std::optional<PublishedManifest> manifest;  // when signed
  std::optional<checksum::ContentDigest> launcherBuild;  // the launcher build the signed manifest offers
  std::optional<update::BuildVersion> launcherVersion;   // its version, when it has one
};

// Told how compression advances. Called from the compressing threads, so an
// implementation must be thread-safe.
class PublishProgress {
 public:
  virtual ~PublishProgress() = default;
  virtual void begin(std::size_t files, std::uint64_t bytes) = 0;
  virtual void advance(std::uint64_t bytes) = 0;
  virtual void fileDone() = 0;
  virtual void end() = 0;
};

// Raised before anything is written when names cannot be published.
class NamesRefused : public ToolError {
 public:
  explicit NamesRefused(std::vector<NameRefusal> refusals);
  const std::vector<NameRefusal>& refusals() const { return refusals_; }

 private:
  std::vector<NameRefusal> refusals_;
};

// Where publish writes inside a site folder.
struct SiteLayout {
  explicit SiteLayout(const std::filesystem::path& siteFolder);
  std::filesystem::path listFolder;    // served as /Lista/
  std::filesystem::path list;          // Lista/Lista.rar
  std::filesystem::path manifest;      // Lista/Manifesto.txt, the signed manifest
  std::filesystem::path manifest2;     // Lista/Manifesto2.txt, the same in format 2
  std::filesystem::path configRecord;  // launcher/config.txt, the record the site serves
  std::filesystem::path launcherBuild;  // Lista/Launcher.rar, the launcher build offered
  std::filesystem::path launcherBuildState;  // its size and SHA-256, outside Lista/
  std::filesystem::path updateFolder;  // Lista/Update/, one .rar per client file
  std::filesystem::path chunkFolder;   // Lista/Chunks/, the content-addressed chunks
  std::filesystem::path indexFolder;   // Lista/Index/, the content-addressed indices
  std::filesystem::path indexCatalogue;  // Lista/Indices.txt: each listed file's index
  std::filesystem::path storeTemporary;  // the chunk store's temporary files, outside Lista/
  std::filesystem::path catalogueHistory;  // each publish's catalogue, for prune; outside Lista/
  std::filesystem::path state;         // what the last publish wrote, outside Lista/
  std::filesystem::path manifestVersion;  // the last manifest version signed, outside Lista/
};

// Beside the publish state, never served.
inline constexpr char kManifestVersionName[] = ".launcher-manifest-version";
inline constexpr char kLauncherBuildStateName[] = ".launcher-build";
inline constexpr char kStoreTemporaryName[] = ".launcher-store-temp";
inline constexpr char kCatalogueHistoryName[] = ".launcher-catalogues";

// Order of the writes: every changed .rar into place (each written to a
// temporary file and renamed) with its new chunks and index, then the list
// (temporary, flushed, renamed), then the index catalogue the same way (or
// its removal when publishing without chunks), then the signed manifest the
// same way (or the removal of an old one when unsigned), then removal of what
// the list no longer names, then the state.
// The manifest's version is one more than the last one signed for the site
// (kept in SiteLayout::manifestVersion, written before the manifest) or the
// one of the manifest found there, and at least the current UTC time in
// seconds, so that it grows even when an unsigned publish removed the
// manifest or the site folder was rebuilt. A launcher
// thus never reads a partial list nor a list naming a missing file. Raises
// NamesRefused or ToolError; on an error before the list is renamed, the
// site still serves the previous list.
PublishReport publish(const PublishOptions& options, PublishProgress* progress = nullptr);

}  // namespace tool
