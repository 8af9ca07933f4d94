#include "tool/publisher.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "launcher/config_record.h"
#include "launcher/site_paths.h"
#include "platform/file_text.h"
#include "tool/chunk_store.h"
#include "tool/file_compressor.h"
#include "tool/file_output.h"
#include "tool/key_chain.h"
#include "tool/list_text.h"
#include "tool/offered_build.h"
#include "tool/publish_state.h"
#include "tool/terminal_text.h"
#include "trust/signed_manifest.h"
#include "update/pe_file_version.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

std::string withoutSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string refusalText(const std::vector<NameRefusal>& refusals) {
  std::string text = "the update list cannot carry these client files; nothing was written:";
  for (const NameRefusal& r : refusals) text += "\n  " + quotedUtf8(r.relative) + ": " + r.reason;
  return text;
}

bool isWithin(const fs::path& outer, const fs::path& inner) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

void checkFolders(const PublishOptions& options, const SiteLayout& site) {
  std::error_code ec;
  if (!fs::is_directory(options.clientFolder, ec)) {
    throw ToolError("the client folder " + quotedUtf8(options.clientFolder.string()) + " is not a folder");
  }
  const fs::path client = fs::weakly_canonical(options.clientFolder);
  if (isWithin(client, fs::weakly_canonical(options.siteFolder))) {
    throw ToolError("the site folder must not lie inside the client folder: its files would be published");
  }
  if (isWithin(fs::weakly_canonical(site.listFolder), client)) {
    throw ToolError("the client folder must not lie inside the site's list folder");
  }
}

PublishState readState(const fs::path& path, std::vector<std::string>& warnings) {
  if (!platform::isRegularFile(path)) return {};
  try {
    if (auto state = parsePublishState(platform::readWholeFile(path))) return *std::move(state);
  } catch (const std::exception&) {
    // Reported below as an unusable state: compressing everything again is safe.
  }
  warnings.push_back("the publish state " + quotedUtf8(path.string()) +
                     " could not be read; every file is compressed again");
  return {};
}

// The indices the last publish's catalogue names, by list path; empty when
// there is none or it cannot be read (every file is then chunked again).
std::map<std::string, checksum::ContentHash> readCatalogue(const SiteLayout& site, std::size_t largestCount) {
  std::map<std::string, checksum::ContentHash> indices;
  if (!platform::isRegularFile(site.indexCatalogue)) return indices;
  try {
    if (const auto entries = delta::parseIndexCatalogue(platform::readWholeFile(site.indexCatalogue), largestCount)) {
      for (const auto& e : *entries) indices[e.path] = e.index;
    }
  } catch (const std::exception&) {
    // As if there were none: chunking again is safe.
  }
  return indices;
}

bool isReusable(const PublishState& previous, const ClientFile& file, const fs::path& target, int level) {
  const auto it = previous.find(file.relative);
  if (it == previous.end()) return false;
  const PublishedFile& was = it->second;
  struct stat st {};
  // A state of a tool that kept no hashes gives none: such a file is read again.
  return was.size == file.size && was.mtimeNs == file.mtimeNs && was.level == level && was.hash &&
         ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_size) == was.packedSize;
}

struct CompressJob {
  const ClientFile* file = nullptr;
  fs::path target;  // the .rar in the update folder
  fs::path temporary;
  CompressedFile result;
  std::optional<ChunkedFile> chunked;  // when publishing chunks
};

void nameThisThread(unsigned index) {
  const std::string name = "publish-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.c_str());
}

// Compresses every job into its temporary file on a pool of threads, one file
// per task, largest first so that no big file starts last. On any failure the
// temporary files are removed and ToolError lists what failed.
void compressAll(std::vector<CompressJob>& jobs, const PublishOptions& options, const ChunkStoreFolders& store,
                 PublishProgress* progress) {
  std::sort(jobs.begin(), jobs.end(),
            [](const CompressJob& a, const CompressJob& b) { return a.file->size > b.file->size; });
  unsigned threads = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  const std::size_t perJob = options.chunks ? 2 : 1;
  const std::size_t tasks = jobs.size() * perJob;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, tasks));

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  const auto work = [&](unsigned index) {
    nameThisThread(index);
    while (!failed) {
      // With chunks, each file is two tasks, the .rar and the chunks, so that
      // a single large file keeps two cores busy.
      const std::size_t task = next++;
      if (task >= tasks) break;
      CompressJob& job = jobs[task / perJob];
      const bool chunking = perJob == 2 && task % 2 == 1;
      // No exception may leave the thread: each failure is kept for the report.
      try {
        if (chunking) {
          job.chunked = storeChunks(job.file->source, store, options.zstdLevel, options.chunker);
          continue;
        }
        fs::create_directories(job.target.parent_path());
        OutputFile out(job.temporary);
        job.result = compressFile(job.file->source, out, options.level, [&](std::uint64_t bytes) {
          if (progress) progress->advance(bytes);
        });
        if (job.result.bytesIn > kLargestListedSize) {
          throw ToolError(quotedUtf8(job.file->relative) + " grew beyond 2147483647 bytes while it was compressed");
        }
      } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(job.temporary, ignored);
        const std::lock_guard lock(failuresMutex);
        failures.push_back(e.what());
        failed = true;
      } catch (...) {
        std::error_code ignored;
        fs::remove(job.temporary, ignored);
        const std::lock_guard lock(failuresMutex);
        failures.push_back(quotedUtf8(job.file->relative) + ": an unexpected error");
        failed = true;
      }
      if (progress && !chunking) progress->fileDone();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t + 1);
  }
  if (failures.empty()) return;
  for (const CompressJob& job : jobs) {
    std::error_code ignored;
    fs::remove(job.temporary, ignored);
  }
  std::string text = "nothing was published; could not compress:";
  for (const std::string& f : failures) text += "\n  " + f;
  throw ToolError(text);
}

// Deletes every file of the update folder that the list does not name (older
// update files, leftovers of an interrupted run), then the folders left empty.
std::size_t removeStale(const fs::path& updateFolder, const std::set<fs::path>& expected,
                        std::vector<std::string>& warnings) {
  std::vector<fs::path> stale;
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(updateFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      folders.push_back(it->path());
    } else if (!expected.contains(it->path())) {
      stale.push_back(it->path());
    }
  }
  if (ec) warnings.push_back("could not look through " + quotedUtf8(updateFolder.string()) + ": " + ec.message());
  std::size_t removed = 0;
  for (const fs::path& path : stale) {
    if (fs::remove(path, ec)) {
      ++removed;
    } else {
      warnings.push_back("could not remove " + quotedUtf8(path.string()) + ": " + ec.message());
    }
  }
  // Deepest first, so that a folder holding only empty folders goes too.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
  for (const fs::path& folder : folders) {
    if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
  }
  return removed;
}

std::optional<std::uint64_t> decimalLine(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The index of a compressed file, unless the file changed between its
// compression and its chunking: the index must describe what the list names.
std::optional<checksum::ContentHash> indexOfJob(const CompressJob& job, PublishReport& report) {
  if (!job.chunked) return std::nullopt;
  report.chunksWritten += job.chunked->chunksWritten;
  report.chunkBytes += job.chunked->bytesWritten;
  if (job.chunked->index.size != job.result.bytesIn || job.chunked->index.crc != job.result.crc) {
    report.warnings.push_back(quotedUtf8(job.file->relative) +
                              " changed while it was published; it has no index until the next publish");
    return std::nullopt;
  }
  return job.chunked->indexHash;
}

// The catalogue of the listed files' indices, written after the list; without
// chunks, the removal of an old one, which would describe older files.
void writeCatalogue(const PublishOptions& options, const SiteLayout& site, const std::vector<ListEntry>& entries,
                    const std::vector<std::optional<checksum::ContentHash>>& indices) {
  if (!options.chunks) {
    std::error_code ec;
    fs::remove(site.indexCatalogue, ec);
    if (ec) throw ToolError("cannot remove the index catalogue " + quotedUtf8(site.indexCatalogue.string()) + ": " +
                            ec.message());
    return;
  }
  std::vector<delta::CatalogueEntry> catalogue;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (indices[i] && entries[i].path.size() + 65 <= delta::kCatalogueLineLimit) {
      catalogue.push_back({*indices[i], entries[i].path});
    }
  }
  std::sort(catalogue.begin(), catalogue.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const std::string text = delta::formatIndexCatalogue(catalogue);
  // A copy per publish, named so that names sort as the publishes ran: what
  // prune keeps. Written first, so that no served catalogue is missing there.
  fs::create_directories(site.catalogueHistory);
  const auto now = std::chrono::system_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
  char name[32];
  std::snprintf(name, sizeof name, "%020lld.txt", static_cast<long long>(now));
  writeFileAtomically(site.catalogueHistory / name, text);
  writeFileAtomically(site.indexCatalogue, text);
}

// One more than the last version signed for this site (kept beside the state,
// and the one of the manifest found in the site), and no less than the
// current time in seconds, so that it goes on growing also when the manifest
// was removed by an unsigned publish or the site folder rebuilt.
std::uint64_t nextManifestVersion(const SiteLayout& site, std::chrono::sys_seconds now) {
  std::uint64_t next = static_cast<std::uint64_t>(std::max<std::int64_t>(now.time_since_epoch().count(), 1));
  const auto followFrom = [&](const fs::path& file, const std::optional<std::uint64_t>& previous) {
    if (!previous || *previous == UINT64_MAX) {
      throw ToolError(quotedUtf8(file.string()) + " holds no manifest version that a new one could follow; "
                      "move it away to publish");
    }
    next = std::max(next, *previous + 1);
  };
  if (platform::isRegularFile(site.manifestVersion)) {
    followFrom(site.manifestVersion, decimalLine(platform::readWholeFile(site.manifestVersion)));
  }
  if (platform::isRegularFile(site.manifest)) {
    followFrom(site.manifest, trust::claimedManifestVersion(platform::readWholeFile(site.manifest)));
  }
  return next;
}

// After a key rotation only the chain's last key may sign: launchers that
// followed the chain no longer accept the keys it replaced.
void checkSigningKeyAgainstChain(const SiteLayout& site, const trust::PublicKey& signer) {
  const fs::path chain = site.listFolder / launcher::site::kKeyChainName;
  if (!platform::isRegularFile(chain)) return;
  const auto last = lastKeyOfChain(platform::readWholeFile(chain));
  if (last && *last != signer) {
    throw ToolError("the site's signing was handed over to the key " + trust::publicKeyText(*last) +
                    " (" + quotedUtf8(chain.string()) + "): sign with that key, not with " +
                    trust::publicKeyText(signer));
  }
}

// The configuration record as the site serves it (code page 1252, without
// the file's line end), for the signed manifest; nothing, with a warning,
// when the site has none yet. Raises ToolError when it cannot be served.
std::optional<checksum::ContentDigest> servedConfigRecord(const SiteLayout& site, std::vector<std::string>& warnings) {
  if (!platform::isRegularFile(site.configRecord)) {
    warnings.push_back("the site has no " + quotedUtf8(site.configRecord.string()) +
                       " yet: the signed manifest does not cover the configuration record; publish again once it is "
                       "there");
    return std::nullopt;
  }
  const auto record = launcher::configRecordFromFileText(platform::readWholeFile(site.configRecord));
  if (!record) {
    throw ToolError(quotedUtf8(site.configRecord.string()) +
                    " holds a character that code page 1252 cannot carry: the site cannot serve it");
  }
  return checksum::digestOf(*record);
}

// The launcher build the signed manifest offers: the one given, compressed
// into place, or the one an earlier publish left (named by its state file).
std::optional<OfferedBuild> publishLauncherBuild(const PublishOptions& options, const SiteLayout& site,
                                                 std::vector<std::string>& warnings) {
  const bool offeredBefore =
      platform::isRegularFile(site.launcherBuild) && platform::isRegularFile(site.launcherBuildState);
  const auto before =
      offeredBefore ? parseOfferedBuild(platform::readWholeFile(site.launcherBuildState)) : std::nullopt;
  if (!options.launcherBuild) {
    if (!offeredBefore) return std::nullopt;
    if (!before) {
      throw ToolError(quotedUtf8(site.launcherBuildState.string()) +
                      " cannot be read: publish with --with-launcher again, or remove it and " +
                      quotedUtf8(site.launcherBuild.string()) + " to offer no launcher build");
    }
    return before;
  }
  // The version is read from the very bytes compressed, or the run stops.
  const std::string image = platform::readWholeFile(*options.launcherBuild);
  const fs::path temporary = temporaryPathFor(site.launcherBuild);
  CompressedFile compressed;
  try {
    OutputFile out(temporary);
    compressed = compressFile(*options.launcherBuild, out, options.level);
    if (checksum::digestOf(image) != checksum::ContentDigest{compressed.hash, compressed.bytesIn}) {
      throw ToolError(quotedUtf8(options.launcherBuild->string()) + " changed while it was published: publish again");
    }
    syncFile(temporary);
    renameOver(temporary, site.launcherBuild);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  const OfferedBuild build{{compressed.hash, compressed.bytesIn}, update::fileVersionOf(image)};
  if (auto warning = offeredBuildWarning(build, before)) warnings.push_back(*std::move(warning));
  writeFileAtomically(site.launcherBuildState, formatOfferedBuild(build));
  return build;
}

// The signed manifest, written after the list it names; or, when unsigned, the
// removal of a manifest that would no longer match the list.
void writeManifest(const PublishOptions& options, const SiteLayout& site, std::uint64_t version,
                   std::chrono::sys_seconds now, std::string_view list, const std::vector<ListEntry>& entries,
                   const std::vector<checksum::ContentHash>& hashes, const std::optional<checksum::ContentDigest>& config,
                   const std::optional<OfferedBuild>& launcherBuild, PublishReport& report) {
  if (!options.signingKey) {
    for (const fs::path& manifest : {site.manifest2, site.manifest}) {
      std::error_code ec;
      if (fs::remove(manifest, ec)) {
        report.warnings.push_back("removed the signed manifest " + quotedUtf8(manifest.string()) +
                                  ": launchers that check signatures refuse this site until it is published with "
                                  "--sign");
      } else if (ec) {
        throw ToolError("cannot remove the signed manifest " + quotedUtf8(manifest.string()) +
                        ", which no longer matches the list: " + ec.message());
      }
    }
    return;
  }
  trust::Manifest manifest;
  manifest.version = version;
  manifest.expires = now + options.manifestValidity;
  manifest.list = checksum::digestOf(list);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    manifest.addFile(entries[i].path, {hashes[i], entries[i].size});
  }
  // The version first: whatever happens next, no later publish reuses it.
  writeFileAtomically(site.manifestVersion, std::to_string(version) + "\n");
  // Format 2 first: launchers that read it ask for it first.
  trust::Manifest manifest2 = manifest;
  manifest2.format = 2;
  manifest2.config = config;
  if (launcherBuild) {
    manifest2.launcher = launcherBuild->digest;
    manifest2.launcherVersion = launcherBuild->version;
  }
  writeFileAtomically(site.manifest2, trust::formatSignedManifest(manifest2, *options.signingKey));
  writeFileAtomically(site.manifest, trust::formatSignedManifest(manifest, *options.signingKey));
  report.manifest = PublishedManifest{manifest.version, manifest.expires};
  if (launcherBuild) {
    report.launcherBuild = launcherBuild->digest;
    report.launcherVersion = launcherBuild->version;
  }
}

}  // namespace

NamesRefused::NamesRefused(std::vector<NameRefusal> refusals)
    : ToolError(refusalText(refusals)), refusals_(std::move(refusals)) {}

SiteLayout::SiteLayout(const fs::path& siteFolder)
    : listFolder(siteFolder / withoutSlashes(launcher::site::kListFolder)),
      list(listFolder / launcher::site::kListName),
      manifest(listFolder / launcher::site::kManifestName),
      manifest2(listFolder / launcher::site::kManifest2Name),
      configRecord(siteFolder / "launcher" / "config.txt"),
      launcherBuild(listFolder / launcher::site::kLauncherBuildName),
      launcherBuildState(siteFolder / kLauncherBuildStateName),
      updateFolder(listFolder / withoutSlashes(launcher::site::kUpdateFolder)),
      chunkFolder(listFolder / "Chunks"),
      indexFolder(listFolder / "Index"),
      indexCatalogue(listFolder / "Indices.txt"),
      storeTemporary(siteFolder / kStoreTemporaryName),
      catalogueHistory(siteFolder / kCatalogueHistoryName),
      state(siteFolder / kPublishStateName),
      manifestVersion(siteFolder / kManifestVersionName) {}

PublishReport publish(const PublishOptions& options, PublishProgress* progress) {
  const auto started = std::chrono::steady_clock::now();
  const SiteLayout site(options.siteFolder);
  checkFolders(options, site);
  PublishReport report;
  ClientScan scan = scanClientFolder(options.clientFolder, options.scan);
  report.warnings = std::move(scan.warnings);
  report.leftOut = scan.leftOut.size();
  if (auto refusals = refusedNames(scan.files); !refusals.empty()) throw NamesRefused(std::move(refusals));

  // Nothing has been written before this point.
  fs::create_directories(site.updateFolder);
  const FolderLock lock(options.siteFolder);
  const PublishState previous = options.reuse ? readState(site.state, report.warnings) : PublishState{};
  // Read before anything is published, so that a manifest no version can
  // follow stops the run with the site unchanged.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::uint64_t manifestVersion = options.signingKey ? nextManifestVersion(site, now) : 0;
  if (options.signingKey) checkSigningKeyAgainstChain(site, options.signingKey->publicKey());
  const auto config = options.signingKey ? servedConfigRecord(site, report.warnings) : std::nullopt;
  if (options.launcherBuild && !options.signingKey) {
    throw ToolError("a launcher build is offered only in a signed manifest: add --sign");
  }
  if (options.launcherBuild && !platform::isRegularFile(*options.launcherBuild)) {
    throw ToolError(quotedUtf8(options.launcherBuild->string()) + " is not a file");
  }

  std::vector<ListEntry> entries;
  std::vector<checksum::ContentHash> hashes;  // of each entry's client file
  std::vector<std::optional<checksum::ContentHash>> indices;  // of each entry, when chunked
  const auto previousIndices = options.chunks && options.reuse ? readCatalogue(site, scan.files.size())
                                                               : std::map<std::string, checksum::ContentHash>{};
  const ChunkStoreFolders store{site.chunkFolder, site.indexFolder, site.storeTemporary};
  if (options.chunks) clearStoreTemporaries(store);
  PublishState next;
  std::vector<CompressJob> jobs;
  std::set<fs::path> expected;
  for (const ClientFile& file : scan.files) {
    const fs::path target = site.updateFolder / fs::path(file.relative + ".rar");
    expected.insert(target);
    entries.push_back({*listPathOf(file.relative), file.size, 0});
    hashes.emplace_back();
    indices.emplace_back();
    const auto indexed = previousIndices.find(entries.back().path);
    const bool hasIndex =
        indexed != previousIndices.end() && platform::isRegularFile(indexPath(store, indexed->second));
    if (options.reuse && isReusable(previous, file, target, options.level) &&
        (!options.chunks || (hasIndex && ensurePackedIndex(store, indexed->second)))) {
      if (options.chunks) indices.back() = indexed->second;
      const PublishedFile& was = previous.at(file.relative);
      entries.back().crc = was.crc;
      hashes.back() = *was.hash;
      next[file.relative] = was;
      ++report.reused;
    } else {
      jobs.push_back({&file, target, temporaryPathFor(target), {}, {}});
    }
  }

  if (progress) {
    std::uint64_t bytes = 0;
    for (const CompressJob& job : jobs) bytes += job.file->size;
    progress->begin(jobs.size(), bytes);
  }
  compressAll(jobs, options, store, progress);
  if (progress) progress->end();

  std::set<fs::path> touchedFolders;
  std::map<std::string, const CompressJob*> jobOf;
  try {
    for (const CompressJob& job : jobs) syncFile(job.temporary);
    for (const CompressJob& job : jobs) renameOver(job.temporary, job.target);
  } catch (...) {
    for (const CompressJob& job : jobs) {
      std::error_code ignored;
      fs::remove(job.temporary, ignored);
    }
    throw;
  }
  for (const CompressJob& job : jobs) {
    touchedFolders.insert(job.target.parent_path());
    jobOf[job.file->relative] = &job;
    report.bytesIn += job.result.bytesIn;
    report.bytesOut += job.result.bytesOut;
    ++report.compressed;
    next[job.file->relative] = {job.file->size, job.file->mtimeNs, job.result.crc, options.level,
                                job.result.bytesOut, job.result.hash};
  }
  for (const fs::path& folder : touchedFolders) syncFolder(folder);
  // The size and CRC of what was actually read and compressed, which is what
  // the .rar holds even if the file changed since the folder was scanned.
  for (std::size_t i = 0; i < scan.files.size(); ++i) {
    if (const auto it = jobOf.find(scan.files[i].relative); it != jobOf.end()) {
      entries[i].size = it->second->result.bytesIn;
      entries[i].crc = it->second->result.crc;
      hashes[i] = it->second->result.hash;
      indices[i] = indexOfJob(*it->second, report);
    }
    report.listedBytes += entries[i].size;
  }

  const std::string list = listText(entries);
  writeFileAtomically(site.list, list);
  report.listed = entries.size();
  writeCatalogue(options, site, entries, indices);
  const auto launcherBuild = options.signingKey ? publishLauncherBuild(options, site, report.warnings) : std::nullopt;
  writeManifest(options, site, manifestVersion, now, list, entries, hashes, config, launcherBuild, report);
  report.removed = removeStale(site.updateFolder, expected, report.warnings);
  writeFileAtomically(site.state, formatPublishState(next));

  if (report.listedBytes > kLargestListedSize) {
    report.warnings.push_back("the listed sizes add up to more than 2147483647 bytes: the launcher's overall "
                              "progress is wrong for a client that needs all of them");
  }
  report.elapsed = std::chrono::steady_clock::now() - started;
  return report;
}

}  // namespace tool
