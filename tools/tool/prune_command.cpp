// `launcher-tool prune SITE_DIR --keep N`
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "tool/commands.h"
#include "tool/prune.h"

namespace tool {

void addPruneCommand(CLI::App& app, int& exitCode) {
  struct Arguments {
    std::string site;
    std::size_t keep = 3;
  };
  auto args = std::make_shared<Arguments>();
  CLI::App* cmd = app.add_subcommand(
      "prune", "Remove the chunks and indices that none of the last N publishes of a site names.");
  cmd->footer(
      "Each publish records its index catalogue in SITE_DIR/.launcher-catalogues/. prune keeps the indices the\n"
      "newest N records and Lista/Indices.txt name and every chunk those indices name, and removes every other\n"
      "file of Lista/Index/ and Lista/Chunks/ and the older records. Keep enough publishes for the clients\n"
      "still in the middle of an update. It reads all it keeps first: an unreadable index removes nothing.");
  cmd->add_option("SITE_DIR", args->site, "The site folder publish writes.")->required();
  cmd->add_option("--keep", args->keep, "How many of the newest publishes keep their chunks.")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}))
      ->capture_default_str();
  cmd->callback([args, &exitCode] {
    exitCode = runReportingErrors([&] {
      const PruneReport r = prune(args->site, args->keep);
      std::printf("kept the chunks of %zu publishes; removed %zu chunks, %zu indices (%.1f MB) and %zu older records\n",
                  r.keptPublishes, r.chunksRemoved, r.indicesRemoved, static_cast<double>(r.bytesRemoved) / 1048576.0,
                  r.cataloguesRemoved);
      return 0;
    });
  });
}

}  // namespace tool
