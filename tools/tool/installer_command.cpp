// `launcher-tool installer OUT.exe --name NAME --site HOST[:PORT] ...`
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "tool/code_signing_options.h"
#include "tool/commands.h"
#include "tool/installer_builder.h"
#include "tool/terminal_text.h"

namespace tool {

namespace {

struct InstallerArguments {
  InstallerRequest request;
  CodeSigning signing;
};

// The project's own Windows build, when the tool was built beside it.
std::filesystem::path defaultLauncher() {
  const std::filesystem::path built = LAUNCHER_WINDOWS_EXE;
  return std::filesystem::is_regular_file(built) ? built : std::filesystem::path();
}

int runInstaller(InstallerArguments& args) {
  InstallerRequest& request = args.request;
  if (request.launcher.empty()) request.launcher = defaultLauncher();
  if (!args.signing.pkcs12.empty()) request.signing = args.signing;
  request.gameRegistryKey = GAME_REGISTRY_KEY;
  writeInstaller(request);
  std::printf("wrote %s: %s installer of %s for the site %s\n", quotedUtf8(request.output.string()).c_str(),
              request.client.empty() ? "a web" : "an offline", quotedUtf8(request.name).c_str(),
              quotedUtf8(request.site).c_str());
  return 0;
}

}  // namespace

void addInstallerCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<InstallerArguments>();
  CLI::App* cmd = app.add_subcommand("installer", "Write the players' Windows installer (made with NSIS's makensis).");
  cmd->footer(
      "Without --client it is a web installer: the launcher fetches the whole client on its first start.\n"
      "With --client it also carries the client's files (what publish would publish).");
  cmd->add_option("OUT", args->request.output, "The installer to write, such as Setup.exe.")->required();
  cmd->add_option("--name", args->request.name, "The game's name: folder, shortcuts and uninstall entry.")
      ->required();
  cmd->add_option("--site", args->request.site, "The site's HOST or HOST:PORT, written into protect.dat.")
      ->required();
  cmd->add_option("--launcher", args->request.launcher, "launcher.exe to install (default: this build's own).");
  cmd->add_option("--client", args->request.client, "A client folder to carry: an offline installer.");
  cmd->add_option("--publisher", args->request.publisher, "The publisher the uninstall entry names.");
  cmd->add_option("--icon", args->request.icon, "The installer's and uninstaller's icon (.ico).");
  // Signs launcher.exe, the installer and its uninstaller.
  addCodeSigningOptions(*cmd, args->signing, false);
  cmd->callback([args, &exitCode] { exitCode = runReportingErrors([&] { return runInstaller(*args); }); });
}

}  // namespace tool
