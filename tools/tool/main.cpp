// launcher-tool: the operator's tool for publishing updates and writing and
// reading the launcher's files.
#include <CLI/CLI.hpp>

#include "tool/commands.h"

namespace {

// A new subcommand adds its file and one line here.
constexpr tool::AddCommand kCommands[] = {
    tool::addPublishCommand, tool::addProtectCommand, tool::addConfigCommand,
    tool::addDecodeCommand,  tool::addCrcCommand,     tool::addUpdateCommand,
    tool::addKeygenCommand,  tool::addPruneCommand, tool::addRotateKeyCommand,
    tool::addSignExeCommand, tool::addInstallerCommand,
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The game launcher's operator tool: publishes client updates to a site folder, writes the site "
               "file, and checks and reads the launcher's files.",
               "launcher-tool"};
  app.require_subcommand(1);
  int exitCode = 0;
  for (const tool::AddCommand add : kCommands) add(app, exitCode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : tool::kExitUsage;
  }
  return exitCode;
}
