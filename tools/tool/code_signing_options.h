// The command-line options that choose how launcher-tool signs Windows
// programs, shared by the commands that sign.
#pragma once

#include "tool/code_signing.h"

namespace CLI {
class App;
}

namespace tool {

// Adds --sign-pkcs12 FILE, --sign-password-file FILE and --timestamp-url URL
// to `command`, filling `signing`. With `required` the first two must be
// given; otherwise either one asks for the other and signing stays off while
// both are absent (signing.pkcs12 empty).
void addCodeSigningOptions(CLI::App& command, CodeSigning& signing, bool required);

}  // namespace tool
