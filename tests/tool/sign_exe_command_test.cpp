// `launcher-tool sign-exe` as the operator and the installer compiler run it:
// from a terminal, and through the command NSIS runs on each program it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "file_contents.h"
#include "support/loopback_port.h"
#include "support/pe_image.h"
#include "support/temp_folder.h"
#include "throwaway_code_signer.h"
#include "tool/code_signing.h"
#include "tool/tool_error.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::ThrowawayCodeSigner;

class SignExeCommandTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { signer_ = std::make_unique<ThrowawayCodeSigner>(); }
  static void TearDownTestSuite() { signer_.reset(); }

  static std::unique_ptr<ThrowawayCodeSigner> signer_;
  TempFolder folder_;
};

std::unique_ptr<ThrowawayCodeSigner> SignExeCommandTest::signer_;

TEST_F(SignExeCommandTest, SignsTheNamedProgram) {
  const fs::path file = folder_.write("launcher.exe", testing_support::peImage(std::nullopt));
  const tool::CodeSigning s = signer_->signing();
  const auto run = runTool({"sign-exe", file.string(), "--sign-pkcs12", s.pkcs12.string(), "--sign-password-file",
                            s.passwordFile.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const tool::ProgramResult verdict = signer_->verify(file);
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
}

TEST_F(SignExeCommandTest, AWrongPasswordFailsWithTheSignersMessage) {
  const std::string program = testing_support::peImage(std::nullopt);
  const fs::path file = folder_.write("launcher.exe", program);
  const auto run = runTool({"sign-exe", file.string(), "--sign-pkcs12", signer_->signing().pkcs12.string(),
                            "--sign-password-file", signer_->wrongPasswordFile().string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("launcher-tool: cannot sign"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("assword"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(file), program);
}

TEST_F(SignExeCommandTest, ThePasswordFileIsRequired) {
  const fs::path file = folder_.write("launcher.exe", testing_support::peImage(std::nullopt));
  const auto run = runTool({"sign-exe", file.string(), "--sign-pkcs12", signer_->signing().pkcs12.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--sign-password-file"), std::string::npos) << run.err;
}

// NSIS puts the output file's path for %1 and runs the line through the shell;
// here launcher-tool stands in for the test program that /proc/self/exe names.
TEST_F(SignExeCommandTest, TheInstallerCompilersCommandSignsInPlaceWithTheSameOptions) {
  TempFolder keys;
  const tool::CodeSigning original = signer_->signing();
  const fs::path pkcs12 = keys.path() / "my certs" / "signer.p12";
  const fs::path password = keys.path() / "my certs" / "pass word.txt";
  fs::create_directories(pkcs12.parent_path());
  fs::copy_file(original.pkcs12, pkcs12);
  fs::copy_file(original.passwordFile, password);
  const std::string closedTimestampServer =
      "http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) + "/";

  struct Case {
    const char* name;
    std::string timestampUrl;
    bool signs;
  };
  const Case cases[] = {{"without timestamp", "", true}, {"timestamp server down", closedTimestampServer, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = tool::signCommandForNsis({pkcs12, password, c.timestampUrl});
    const std::string self = "\"" + fs::read_symlink("/proc/self/exe").string() + "\"";
    ASSERT_EQ(command.rfind(self + " sign-exe \"%1\"", 0), 0u) << command;
    ASSERT_EQ(command.find_first_of("'`"), std::string::npos) << command;
    command.replace(0, self.size(), std::string("\"") + LAUNCHER_TOOL_EXE + "\"");
    const std::string program = testing_support::peImage(std::nullopt);
    const fs::path file = folder_.write("Setup Files/uninstall.exe", program);
    command.replace(command.find("%1"), 2, file.string());

    const tool::ProgramResult run = tool::runProgram({"/bin/sh", "-c", command}, testing_support::kProgramTimeout);

    if (c.signs) {
      ASSERT_EQ(run.exitCode, 0) << run.output;
      const tool::ProgramResult verdict = signer_->verify(file);
      EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
    } else {
      EXPECT_NE(run.exitCode, 0);
      EXPECT_NE(run.output.find("timestamp"), std::string::npos) << run.output;
      EXPECT_EQ(readFile(file), program);
    }
  }
}

TEST(SignCommandForNsis, RefusesPathsTheCompilerOrShellWouldChange) {
  for (const char* name : {"a\"b.p12", "a'b.p12", "a`b.p12", "$HOME.p12", "a\\b.p12", "a\nb.p12"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(tool::signCommandForNsis({fs::path("/keys") / name, "/keys/password.txt", ""}), tool::ToolError);
  }
  EXPECT_THROW(tool::signCommandForNsis({"/keys/signer.p12", "/keys/password.txt", "http://ts.example/$x"}),
               tool::ToolError);
}

}  // namespace
