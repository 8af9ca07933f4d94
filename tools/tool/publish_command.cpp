// `launcher-tool publish CLIENT_DIR SITE_DIR`
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "tool/commands.h"
#include "tool/publisher.h"
#include "tool/signing_key_file.h"
#include "tool/terminal_progress.h"
#include "tool/terminal_text.h"
#include "update/build_version.h"

namespace tool {

namespace {

constexpr char kFooter[] = R"(Each client file becomes one zlib stream at SITE_DIR/Lista/Update/<path>.rar and
one line "size|CRC,path.rar" of the list (CR LF, code page 1252, "\" between folders).
The list is replaced last, after every update file is in place; update files the
new list no longer names are deleted from Lista/Update/ afterwards.

Left out by default (in the client folder's root, any letter case): launcher.exe,
protect.dat, Lista.rar, the launcher's support log (launcher.log, launcher.log.1)
and its crash dumps (launcher-crash-*.dmp). --include-all publishes them too. Always left out: the
launcher's record of the files it placed, launcher-files.txt. Exclude patterns match
letters without regard to case; "*" and "?" stay within a folder, "**" crosses
folders; a pattern without "/" matches the name in any folder, one with "/" the
path from the client folder; one ending in "/" matches folders only.

Names the list or Windows cannot carry (",", ".rar", characters outside code page
1252, < > : " | ? * \, control characters, device names such as CON or COM1, a dot
or blank at a name's end, names differing only in letter case) and files over
2147483647 bytes are all reported, and then nothing is written.

Links to files inside the client folder are published under the link's name;
links to folders or leading outside it are skipped with a warning.

A file whose size and modification time match SITE_DIR/.launcher-publish-state,
and whose .rar is still in place, is not compressed again (--recompress forces it).

--sign KEY_FILE (from "launcher-tool keygen") also writes SITE_DIR/Lista/Manifesto.txt
after the list: the SHA-256 hash and size of the list and of every client file,
a version above every earlier one, and an expiry time (--expires, in days), signed
with the key. Launchers built with its public key install nothing it does not name;
the list keeps its format, so other launchers read the same site. Republish before
the manifest expires. A publish without --sign removes the manifest.

--with-launcher FILE (with --sign) offers FILE, a build of launcher.exe, to the
launchers built with the key: SITE_DIR/Lista/Launcher.rar, named in the signed
manifest with the version of its version resource. A launcher takes it, before
any other file, only when that version is higher than its own, and starts it in
its place. A warning says when FILE has no version, or is not newer than the
build offered before. Later publishes keep offering it; the list never names
launcher.exe.

Beside the update files, each file compressed is cut into content-defined chunks
(8/32/128 KiB minimum/average/maximum), each stored once under
SITE_DIR/Lista/Chunks/ab/<sha256> (zstd, or raw where that gains nothing), with
the file's index under SITE_DIR/Lista/Index/ab/<sha256>.idx and its packed form
beside it (<sha256>.packed); Lista/Indices.txt,
written after the list, names each listed file's index. A chunk or index present
is never written again; "launcher-tool" never removes them during publish.
--no-chunks writes none of this and removes Lista/Indices.txt.)";

struct PublishArguments {
  std::string client;
  std::string site;
  PublishOptions options;
  bool recompress = false;
  bool noChunks = false;
  std::string keyFile;
  unsigned expiresDays = 30;
};

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

void printSummary(const PublishReport& r, const PublishArguments& args) {
  const double seconds = r.elapsed.count();
  std::printf("published %zu files (%.1f MB) to %s\n", r.listed, megabytes(r.listedBytes),
              quotedUtf8(SiteLayout(args.site).list.string()).c_str());
  std::printf("  %zu compressed, %zu reused, %zu removed, %zu left out by exclusions\n", r.compressed, r.reused,
              r.removed, r.leftOut);
  std::printf("  read %.1f MB, wrote %.1f MB", megabytes(r.bytesIn), megabytes(r.bytesOut));
  if (r.bytesIn > 0) std::printf(" (%.1f%%)", 100.0 * static_cast<double>(r.bytesOut) / static_cast<double>(r.bytesIn));
  std::printf(" in %.2f s", seconds);
  if (seconds > 0) std::printf(", %.1f MB/s", megabytes(r.bytesIn) / seconds);
  std::printf("\n");
  if (args.options.chunks) {
    std::printf("  chunk store: %llu new chunks, %.1f MB written\n", static_cast<unsigned long long>(r.chunksWritten),
                megabytes(r.chunkBytes));
  }
  if (r.manifest) {
    const auto expires = std::chrono::system_clock::to_time_t(r.manifest->expires);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&expires));
    std::printf("  signed manifest version %llu, expires %s\n",
                static_cast<unsigned long long>(r.manifest->version), date);
    if (r.launcherBuild) {
      std::printf("  launcher build offered: version %s, %llu bytes, SHA-256 %s\n",
                  r.launcherVersion ? update::versionText(*r.launcherVersion).c_str() : "none",
                  static_cast<unsigned long long>(r.launcherBuild->size), checksum::hashHex(r.launcherBuild->hash).c_str());
    }
  }
}

int runPublish(PublishArguments& args) {
  args.options.clientFolder = args.client;
  args.options.siteFolder = args.site;
  args.options.reuse = !args.recompress;
  args.options.chunks = !args.noChunks;
  args.options.manifestValidity = std::chrono::days(args.expiresDays);
  // The key is read first: a missing or unreadable key stops before anything is written.
  if (!args.keyFile.empty()) {
    SigningKeyFile key = readSigningKeyFile(args.keyFile);
    if (key.warning) printWarning(*key.warning);
    args.options.signingKey = std::make_shared<const trust::SigningKey>(std::move(key.key));
  }
  // The bar only where someone watches it; logs and pipes get the summary alone.
  std::unique_ptr<TerminalProgress> progress;
  if (::isatty(STDERR_FILENO)) progress = std::make_unique<TerminalProgress>(stderr);
  const PublishReport report = publish(args.options, progress.get());
  for (const std::string& w : report.warnings) printWarning(w);
  printSummary(report, args);
  return 0;
}

}  // namespace

void addPublishCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<PublishArguments>();
  CLI::App* cmd = app.add_subcommand(
      "publish", "Publish a client folder as the update list and update files of a site folder.");
  cmd->footer(kFooter);
  cmd->add_option("CLIENT_DIR", args->client, "The game client folder to publish.")->required();
  cmd->add_option("SITE_DIR", args->site, "The site folder; Lista/ is written inside it.")->required();
  cmd->add_option("--level", args->options.level, "zlib compression level, 0 (none) to 9 (smallest).")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cmd->add_option("-j,--jobs", args->options.jobs, "Files compressed at once (default: one per processor core).")
      ->check(CLI::Range(1u, 1024u));
  cmd->add_option("--exclude", args->options.scan.excludes,
                  "Leave out files and folders matching this glob pattern (repeatable).")
      ->allow_extra_args(false);
  cmd->add_flag("--include-all", args->options.scan.includeAll,
                "Do not leave out launcher.exe, protect.dat, Lista.rar, launcher.log* and launcher-crash-*.dmp.");
  cmd->add_flag("--recompress", args->recompress, "Compress every file again, even those unchanged.");
  cmd->add_flag("--no-chunks", args->noChunks, "Write no chunk store, indices or index catalogue.");
  cmd->add_option("--chunk-level", args->options.zstdLevel, "zstd level of the stored chunks, 1 to 19.")
      ->check(CLI::Range(1, 19))
      ->capture_default_str();
  cmd->add_option_function<std::uint32_t>(
         "--chunk-average",
         [args](std::uint32_t average) {
           args->options.chunker.avgSize = average;
           args->options.chunker.minSize = average / 4;
           args->options.chunker.maxSize = average * 4;
         },
         "Average chunk size in bytes, a power of two from 16384 to 1048576 (default 32768); the smallest and "
         "largest are a quarter and four times it. Files unchanged since the last publish keep their index.")
      ->check(CLI::IsMember({16384u, 32768u, 65536u, 131072u, 262144u, 524288u, 1048576u}));
  CLI::Option* sign =
      cmd->add_option("--sign", args->keyFile, "Sign a manifest of the list and files with this key file (keygen's).");
  cmd->add_option_function<std::string>(
         "--with-launcher", [args](const std::string& file) { args->options.launcherBuild = file; },
         "Offer this build of launcher.exe to launchers built with the key.")
      ->needs(sign);
  cmd->add_option("--expires", args->expiresDays, "Days until the signed manifest expires.")
      ->check(CLI::Range(1u, 3650u))
      ->capture_default_str()
      ->needs(sign);
  cmd->callback([args, &exitCode] { exitCode = runReportingErrors([&] { return runPublish(*args); }); });
}

}  // namespace tool
