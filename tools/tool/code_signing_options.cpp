#include "tool/code_signing_options.h"

#include <CLI/CLI.hpp>

namespace tool {

void addCodeSigningOptions(CLI::App& command, CodeSigning& signing, bool required) {
  CLI::Option* pkcs12 = command.add_option(
      "--sign-pkcs12", signing.pkcs12,
      "The code-signing certificate and its private key, a PKCS#12 file (.p12/.pfx).");
  CLI::Option* password = command.add_option(
      "--sign-password-file", signing.passwordFile,
      "A file whose first line is the PKCS#12 file's password (kept off the command line).");
  CLI::Option* timestamp = command.add_option(
      "--timestamp-url", signing.timestampUrl,
      "An RFC 3161 time-stamping service of the certificate's issuer; the signature then stays valid after the "
      "certificate expires.");
  if (required) {
    pkcs12->required();
    password->required();
  } else {
    pkcs12->needs(password);
    password->needs(pkcs12);
    timestamp->needs(pkcs12);
  }
}

}  // namespace tool
