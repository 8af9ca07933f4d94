// Authenticode signing of Windows programs: the signed file verifies against
// the signer's certificate, and every refusal leaves the file as it was.
#include "tool/code_signing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "file_contents.h"
#include "support/loopback_port.h"
#include "support/pe_image.h"
#include "support/temp_folder.h"
#include "throwaway_code_signer.h"
#include "tool/tool_error.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::snapshot;
using testing_support::TempFolder;
using testing_support::ThrowawayCodeSigner;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class CodeSigningTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { signer_ = std::make_unique<ThrowawayCodeSigner>(); }
  static void TearDownTestSuite() { signer_.reset(); }

  // Signs a copy of `program` and checks what an operator relies on.
  void expectSignsAndVerifies(const std::string& program) {
    const fs::path file = folder_.write("launcher.exe", program);
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    ASSERT_NE(signer_->verify(file).exitCode, 0) << "an unsigned program must not verify";

    tool::signExecutable(file, signer_->signing());

    const tool::ProgramResult verdict = signer_->verify(file);
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
    EXPECT_NE(verdict.output.find("Launcher Test Publisher"), std::string::npos) << verdict.output;
    EXPECT_NE(verdict.output.find("SHA256"), std::string::npos) << verdict.output;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(snapshot(folder_.path()).size(), 1u) << "no temporary file may stay behind";
  }

  static std::unique_ptr<ThrowawayCodeSigner> signer_;
  TempFolder folder_;
};

std::unique_ptr<ThrowawayCodeSigner> CodeSigningTest::signer_;

TEST_F(CodeSigningTest, SignsSmallProgramsOfBothWidthsSoThatTheyVerify) {
  for (const bool pe32plus : {false, true}) {
    SCOPED_TRACE(pe32plus ? "PE32+" : "PE32");
    expectSignsAndVerifies(testing_support::peImage(std::nullopt, pe32plus));
  }
}

TEST_F(CodeSigningTest, SignsTheWindowsBuildsLauncherSoThatItVerifies) {
  const fs::path launcher = WINDOWS_LAUNCHER_EXE;
  if (!fs::exists(launcher)) GTEST_SKIP() << "no Windows build at " << launcher;
  expectSignsAndVerifies(readFile(launcher));
}

TEST_F(CodeSigningTest, SigningASignedProgramAgainLeavesOneValidSignature) {
  const fs::path file = folder_.write("launcher.exe", testing_support::peImage(std::nullopt));
  tool::signExecutable(file, signer_->signing());
  tool::signExecutable(file, signer_->signing());
  const tool::ProgramResult verdict = signer_->verify(file);
  EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  EXPECT_NE(verdict.output.find("Number of verified signatures: 1"), std::string::npos) << verdict.output;
}

TEST_F(CodeSigningTest, RefusesWithAClearMessageAndLeavesTheFileUnchanged) {
  const std::string program = testing_support::peImage(std::nullopt);
  const std::string closedTimestampServer =
      "http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) + "/";
  struct Case {
    const char* name;
    std::string content;  // of "launcher.exe"; empty: no such file
    std::function<void(tool::CodeSigning&)> change;
    const char* messagePart;  // lower case
  };
  const Case cases[] = {
      {"wrong password", program, [&](tool::CodeSigning& s) { s.passwordFile = signer_->wrongPasswordFile(); },
       "password"},
      {"no certificate", program, [](tool::CodeSigning& s) { s.pkcs12 += ".missing"; }, "certificate (pkcs#12)"},
      {"no password file", program, [](tool::CodeSigning& s) { s.passwordFile += ".missing"; }, "password file"},
      {"no program", "", [](tool::CodeSigning&) {}, "is not a file"},
      {"a text file", "not a program\n", [](tool::CodeSigning&) {}, "not a windows program"},
      {"a DOS header only", program.substr(0, 0x40), [](tool::CodeSigning&) {}, "no pe header"},
      {"timestamp server down", program, [&](tool::CodeSigning& s) { s.timestampUrl = closedTimestampServer; },
       "timestamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder.path() / "launcher.exe";
    if (!c.content.empty()) folder.write("launcher.exe", c.content);
    tool::CodeSigning signing = signer_->signing();
    c.change(signing);
    const auto before = snapshot(folder.path());

    try {
      tool::signExecutable(file, signing);
      ADD_FAILURE() << "signed";
    } catch (const tool::ToolError& e) {
      EXPECT_NE(lowered(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

}  // namespace
