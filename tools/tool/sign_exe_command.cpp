// `launcher-tool sign-exe FILE --sign-pkcs12 P12 --sign-password-file FILE [--timestamp-url URL]`
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "tool/code_signing.h"
#include "tool/code_signing_options.h"
#include "tool/commands.h"

namespace tool {

namespace {

constexpr char kFooter[] = R"(Signs the Windows program FILE in place with an Authenticode signature
(SHA-256), through osslsigncode. Sign a launcher build this way before
"publish --with-launcher", so that a launcher that updates itself stays signed.
When signing fails, FILE is left as it was.

The password file holds the PKCS#12 password on its first line; keep it
readable by you only. With --timestamp-url the signature is timestamped and
stays valid after the certificate expires.)";

struct SignExeOptions {
  std::string file;
  CodeSigning signing;
};

}  // namespace

void addSignExeCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<SignExeOptions>();
  CLI::App* cmd = app.add_subcommand("sign-exe", "Sign a Windows program (Authenticode) in place.");
  cmd->footer(kFooter);
  cmd->add_option("FILE", options->file, "The program to sign, e.g. launcher.exe.")->required();
  addCodeSigningOptions(*cmd, options->signing, true);
  cmd->callback([options, &exitCode] {
    exitCode = runReportingErrors([&] {
      signExecutable(options->file, options->signing);
      return 0;
    });
  });
}

}  // namespace tool
