// `launcher-tool crc FILE...`
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "checksum/crc32.h"
#include "checksum/file_checksum.h"
#include "platform/sequential_file.h"
#include "tool/commands.h"
#include "tool/terminal_text.h"

namespace tool {

namespace {

int runCrc(const std::vector<std::string>& files) {
  int exitCode = 0;
  for (const std::string& name : files) {
    std::uint32_t crc = 0;
    std::int64_t bytes = 0;
    std::uint16_t io = 0;
    checksum::FileChecksum(name, crc, bytes, io);
    if (io != 0) {
      printError("cannot read " + quotedUtf8(name) + ": " + platform::systemErrorText(io));
      exitCode = kExitFailure;
      continue;
    }
    std::printf("%s  %s\n", checksum::crcHex(crc).c_str(), name.c_str());
  }
  return exitCode;
}

}  // namespace

void addCrcCommand(CLI::App& app, int& exitCode) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* cmd = app.add_subcommand("crc", "Print the CRC-32 of files as the launcher compares it.");
  cmd->footer("One line per file: 8 upper-case hexadecimal digits, two blanks, the name.");
  cmd->add_option("FILE", *files, "Files to checksum.")->required();
  cmd->callback([files, &exitCode] { exitCode = runReportingErrors([&] { return runCrc(*files); }); });
}

}  // namespace tool
