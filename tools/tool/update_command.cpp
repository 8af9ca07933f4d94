// `launcher-tool update CLIENT_DIR`
#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "tool/commands.h"
#include "tool/headless/headless_update.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"
#include "tool/transfer_rate.h"

namespace tool {

namespace {

constexpr char kFooter[] = R"(Runs the launcher's own start-up and update code without its window: reads
CLIENT_DIR/protect.dat, asks the site for its configuration, tests the site,
downloads the update list and fetches, inflates and puts in place every client
file that is missing or whose CRC-32 differs from the list, in the list's order.
The next files are fetched over connections of their own while one is inflated
(--parallel), all sharing one --limit-rate when one is given; a transfer that
fails for a passing reason (connection refused, reset or cut short, a
time-out, status 5xx, 408 or 429) is tried three more times, going on from
the bytes already received.

The status lines and progress bars of the launcher's window go to standard error
(redrawn in place on a terminal); the launcher's messages are written there too.
A final summary line goes to standard output.

Where the site keeps chunk indices (publish's chunk store), a client file of
at least 1 MiB that exists is updated by its changed chunks only: the chunks
the old file holds are copied, the rest fetched (each checked against its
SHA-256) into CLIENT_DIR/launcher-chunks.~partial, which a later run reuses
and which goes once the client is up to date. A file whose delta update gives
up is fetched whole (a note says why); --no-delta fetches every file whole.

HTTP goes through the proxy that http_proxy (lower case only) or all_proxy
names, except for the hosts no_proxy names. Before the first file is fetched,
the free space of CLIENT_DIR's disk must hold every queued file twice (download
file and client file), or the run stops with the launcher's message.

Exit codes: 0 the client is up to date; 1 a message was shown (too little free
space among them), a file could not be fetched or inflated (the reason is
printed), the time-out passed, or (with --public-key) the launcher build the
site offers is not the one its signed manifest names, which launcher.exe
would refuse to take.
While it runs, a lock on CLIENT_DIR keeps a second update of the same folder
out. The game's registry settings are neither read nor written.)";

struct UpdateArguments {
  std::string client;
  double timeoutSeconds = 0;
  std::size_t parallel = update::kDefaultParallelTransfers;
  std::string publicKey;
  bool noDelta = false;
  bool allowManifestFormat1 = false;
  std::string log;
  std::string limitRate;
};

int terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int runUpdate(const UpdateArguments& args) {
  std::error_code error;
  if (!std::filesystem::is_directory(args.client, error)) throw ToolError("not a folder: " + quotedUtf8(args.client));
  headless::UpdateRunOptions options;
  options.clientFolder = args.client;
  if (args.timeoutSeconds > 0) {
    options.timeout = std::chrono::milliseconds(static_cast<long long>(args.timeoutSeconds * 1000));
  }
  options.parallelTransfers = args.parallel;
  options.deltaUpdates = !args.noDelta;
  options.allowManifestFormat1 = args.allowManifestFormat1;
  if (!args.limitRate.empty()) {
    const auto rate = parseTransferRate(args.limitRate);
    if (!rate) throw ToolError("--limit-rate: not a rate in bytes a second (500K, 2M): " + quotedUtf8(args.limitRate));
    options.limitRate = *rate;
  }
  if (!args.log.empty()) options.logFile = std::filesystem::path(args.log);
  if (!args.publicKey.empty()) {
    try {
      options.publicKey = trust::parsePublicKey(args.publicKey);
    } catch (const trust::KeyError& e) {
      throw ToolError(std::string("--public-key: ") + e.what());
    }
  }
  options.statusOut = stderr;
  options.interactive = ::isatty(STDERR_FILENO) != 0;
  options.columns = options.interactive ? terminalColumns() : 80;
  const headless::UpdateRunOutcome outcome = headless::runUpdate(options);
  if (!outcome.upToDate) printError(outcome.failure);
  std::printf("%s\n", headless::summaryLine(outcome).c_str());
  return outcome.upToDate ? 0 : kExitFailure;
}

}  // namespace

void addUpdateCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<UpdateArguments>();
  CLI::App* cmd =
      app.add_subcommand("update", "Bring a client folder up to date from its site, as the launcher does.");
  cmd->footer(kFooter);
  cmd->add_option("CLIENT_DIR", args->client, "The game client folder, holding protect.dat.")->required();
  cmd->add_option("--timeout", args->timeoutSeconds, "Give up after this many seconds (default 0: never).")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--parallel", args->parallel,
                  "Update files fetched at once (default " + std::to_string(update::kDefaultParallelTransfers) + ").")
      ->check(CLI::Range(1, 64));
  cmd->add_option("--public-key", args->publicKey,
                  "Refuse the site's update unless its manifest is signed by this key (the line keygen prints), "
                  "as a launcher built with it does.");
  cmd->add_flag("--allow-manifest-format1", args->allowManifestFormat1,
                "With --public-key: take a site that serves no Manifesto2.txt by its Manifesto.txt, as a launcher "
                "built with LAUNCHER_ALLOW_MANIFEST_FORMAT1 does.");
  cmd->add_option("--limit-rate", args->limitRate,
                  "Share at most RATE bytes a second among all transfers (suffixes K, M, G; 0: no cap), as a "
                  "player's \"Limite de download\" does.")
      ->type_name("RATE");
  cmd->add_flag("--no-delta", args->noDelta, "Fetch every file whole, even where the site keeps chunk indices.");
  cmd->add_option("--log", args->log,
                  "Append the launcher's support log (launcher.log's lines: every event, each with its local time) "
                  "to this file.");
  cmd->callback([args, &exitCode] { exitCode = runReportingErrors([&] { return runUpdate(*args); }); });
}

}  // namespace tool
