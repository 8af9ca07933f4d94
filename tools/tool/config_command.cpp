// `launcher-tool config CONFIG_TXT`
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "platform/file_text.h"
#include "tool/commands.h"
#include "tool/config_check.h"
#include "tool/terminal_text.h"

namespace tool {

namespace {

struct ConfigArguments {
  std::string file;
  bool strict = false;
};

int runConfig(const ConfigArguments& args) {
  const ConfigCheck check = checkConfigRecord(platform::readWholeFile(args.file));
  for (const ConfigField& f : check.fields) {
    std::printf("%2d %-17s %s\n", f.number, std::string(f.name).c_str(), quotedCp1252(f.value).c_str());
  }
  for (const ConfigWarning& w : check.warnings) printWarning(w.text);
  return args.strict && !check.warnings.empty() ? kExitFailure : 0;
}

}  // namespace

void addConfigCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<ConfigArguments>();
  CLI::App* cmd = app.add_subcommand(
      "config", "Show the fields of a configuration record as the launcher splits them, and warn about surprises.");
  cmd->footer(
      "CONFIG_TXT holds the ten fields separated by \"|\" on one line, in code page 1252; a line break at\n"
      "its end is not part of the record. Values are shown quoted, with control bytes escaped.\n"
      "Warnings go to standard error; the exit code is 0 unless --strict is given.");
  cmd->add_option("CONFIG_TXT", args->file, "The configuration record file.")->required();
  cmd->add_flag("--strict", args->strict, "Exit with 1 when there are warnings.");
  cmd->callback([args, &exitCode] { exitCode = runReportingErrors([&] { return runConfig(*args); }); });
}

}  // namespace tool
