// A code-signing certificate made with openssl for one test run: a key, a
// self-signed certificate for code signing, the PKCS#12 file holding both, and
// its password file. osslsigncode verifies against the certificate itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tool/code_signing.h"
#include "tool/program_run.h"

namespace testing_support {

inline constexpr std::chrono::seconds kProgramTimeout{60};

class ThrowawayCodeSigner {
 public:
  ThrowawayCodeSigner() {
    const auto& dir = folder_.path();
    folder_.write("password.txt", "correct horse battery\n");
    folder_.write("wrong-password.txt", "incorrect horse\n");
    run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (dir / "key.pem").string(), "-out",
         certificate().string(), "-days", "2", "-subj", "/CN=Launcher Test Publisher", "-addext",
         "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature"});
    run({"openssl", "pkcs12", "-export", "-inkey", (dir / "key.pem").string(), "-in", certificate().string(), "-out",
         (dir / "signer.p12").string(), "-passout", "file:" + (dir / "password.txt").string()});
  }

  std::filesystem::path certificate() const { return folder_.path() / "certificate.pem"; }

  tool::CodeSigning signing() const {
    return {folder_.path() / "signer.p12", folder_.path() / "password.txt", ""};
  }
  std::filesystem::path wrongPasswordFile() const { return folder_.path() / "wrong-password.txt"; }

  // osslsigncode's verdict on `file` and its report, trusting only this certificate.
  tool::ProgramResult verify(const std::filesystem::path& file) const {
    return tool::runProgram({"osslsigncode", "verify", "-in", file.string(), "-CAfile", certificate().string()},
                            kProgramTimeout);
  }

 private:
  static void run(const std::vector<std::string>& argv) {
    const tool::ProgramResult result = tool::runProgram(argv, kProgramTimeout);
    if (result.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + result.output);
  }

  TempFolder folder_;
};

}  // namespace testing_support
