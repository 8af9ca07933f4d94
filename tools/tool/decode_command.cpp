// `launcher-tool decode FILE`
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "launcher/scramble.h"
#include "platform/file_text.h"
#include "text/cp1252.h"
#include "tool/commands.h"

namespace tool {

namespace {

int runDecode(const std::string& file) {
  const std::string plain = text::cp1252ToUtf8(launcher::descramble(platform::readWholeFile(file)));
  std::fwrite(plain.data(), 1, plain.size(), stdout);
  if (!plain.empty() && plain.back() != '\n') std::fputc('\n', stdout);
  return 0;
}

}  // namespace

void addDecodeCommand(CLI::App& app, int& exitCode) {
  auto file = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "decode", "Print the plain text of a scrambled file (a protect.dat, a saved configuration reply).");
  cmd->footer("The text is converted from code page 1252 to UTF-8; a line break is added when it lacks one.");
  cmd->add_option("FILE", *file, "The scrambled file.")->required();
  cmd->callback([file, &exitCode] { exitCode = runReportingErrors([&] { return runDecode(*file); }); });
}

}  // namespace tool
