// `launcher-tool keygen SECRET_KEY_FILE`
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "tool/commands.h"
#include "tool/signing_key_file.h"
#include "trust/signing_key.h"

namespace tool {

namespace {

constexpr char kFooter[] = R"(Writes a new Ed25519 signing key to SECRET_KEY_FILE, which must not exist; the
file is created readable and writable by its owner only. Standard output gets
the public key alone, one line of 64 hexadecimal digits: the key launchers are
built to trust. "publish --sign SECRET_KEY_FILE" signs with it.

Keep the file secret and keep a copy in a safe place: whoever holds it can sign
updates that launchers install, and a launcher trusts no other key.)";

int runKeygen(const std::string& file) {
  const trust::SigningKey key = trust::SigningKey::generate();
  writeNewSigningKeyFile(file, key);
  std::printf("%s\n", trust::publicKeyText(key.publicKey()).c_str());
  return 0;
}

}  // namespace

void addKeygenCommand(CLI::App& app, int& exitCode) {
  auto file = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("keygen", "Create a key for signing updates and print its public key.");
  cmd->footer(kFooter);
  cmd->add_option("SECRET_KEY_FILE", *file, "The key file to create.")->required();
  cmd->callback([file, &exitCode] { exitCode = runReportingErrors([&] { return runKeygen(*file); }); });
}

}  // namespace tool
