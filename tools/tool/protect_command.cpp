// `launcher-tool protect HOST [-o FILE]`
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "launcher/site_paths.h"
#include "text/cp1252.h"
#include "tool/commands.h"
#include "tool/file_output.h"
#include "tool/site_file_writer.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"

namespace tool {

namespace {

struct ProtectArguments {
  std::string host;
  std::string output = launcher::site::kSiteFileName;
};

int runProtect(const ProtectArguments& args) {
  const std::optional<std::string> host = text::utf8ToCp1252(args.host);
  if (!host) throw ToolError("the host " + quotedUtf8(args.host) + " holds characters outside code page 1252");
  const std::vector<std::string> problems = siteHostProblems(*host);
  if (!problems.empty()) {
    std::string message = "no site file written for " + quotedUtf8(args.host) + ":";
    for (const std::string& p : problems) message += "\n  " + p;
    throw ToolError(message);
  }
  writeFileAtomically(args.output, siteFileContent(*host));
  std::printf("wrote %s for the host %s\n", quotedUtf8(args.output).c_str(), quotedUtf8(args.host).c_str());
  return 0;
}

}  // namespace

void addProtectCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<ProtectArguments>();
  CLI::App* cmd = app.add_subcommand("protect", "Write the launcher's site file (protect.dat) naming the site host.");
  cmd->footer(
      "The file holds HOST followed by \"|\", scrambled. The launcher puts the host between \"http://\" and\n"
      "every path as it is: write a port as HOST:PORT.");
  cmd->add_option("HOST", args->host, "The site's host name or address, optionally with :PORT.")->required();
  cmd->add_option("-o,--output", args->output, "The file to write.")->capture_default_str();
  cmd->callback([args, &exitCode] { exitCode = runReportingErrors([&] { return runProtect(*args); }); });
}

}  // namespace tool
