// launcher-tool installer with a code-signing certificate: Setup.exe verifies,
// and so do the launcher and the uninstaller NSIS packs into it. A stand-in
// for osslsigncode on PATH keeps a copy of every program the real one signed,
// as the packed programs are compressed inside Setup.exe.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file_contents.h"
#include "support/pe_image.h"
#include "support/temp_folder.h"
#include "throwaway_code_signer.h"
#include "tool/program_run.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::ThrowawayCodeSigner;

// Puts `folder` first on PATH while it lives.
class PathPrefix {
 public:
  explicit PathPrefix(const fs::path& folder) : old_(::getenv("PATH") ? ::getenv("PATH") : "") {
    ::setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
  }
  ~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string old_;
};

TEST(InstallerSigning, SetupTheLauncherAndTheUninstallerAreSigned) {
  const ThrowawayCodeSigner signer;
  const TempFolder temp;
  const tool::ProgramResult which = tool::runProgram({"/bin/sh", "-c", "command -v osslsigncode"},
                                                     testing_support::kProgramTimeout);
  ASSERT_EQ(which.exitCode, 0) << "osslsigncode is not installed";
  std::string realSigner = which.output;
  while (!realSigner.empty() && realSigner.back() == '\n') realSigner.pop_back();

  const fs::path copies = temp.path() / "signed";
  fs::create_directories(copies);
  const fs::path standIn = temp.write("bin/osslsigncode",
                                      "#!/bin/sh\n"
                                      "out=; prev=\n"
                                      "for a in \"$@\"; do [ \"$prev\" = -out ] && out=$a; prev=$a; done\n"
                                      "'" + realSigner + "' \"$@\" || exit $?\n"
                                      "[ -z \"$out\" ] || cp \"$out\" '" + copies.string() +
                                          "'/\"$(basename \"$out\")\"\n");
  fs::permissions(standIn, fs::perms::owner_all);
  const fs::path launcher = temp.write("build/launcher.exe", testing_support::peImage(std::nullopt));
  const fs::path setup = temp.path() / "out" / "Setup.exe";
  fs::create_directories(setup.parent_path());
  const tool::CodeSigning s = signer.signing();
  auto path = std::make_unique<PathPrefix>(standIn.parent_path());
  const auto run = testing_support::runTool({"installer", setup.string(), "--name", "Meu Jogo", "--site",
                                             "127.0.0.1:8080", "--launcher", launcher.string(), "--sign-pkcs12",
                                             s.pkcs12.string(), "--sign-password-file", s.passwordFile.string()},
                                            {}, std::chrono::seconds(120));
  path.reset();
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const tool::ProgramResult setupVerdict = signer.verify(setup);
  EXPECT_EQ(setupVerdict.exitCode, 0) << setupVerdict.output;
  // The launcher, the uninstaller and the installer itself, each signed once.
  std::vector<fs::path> signedPrograms;
  for (const auto& item : fs::directory_iterator(copies)) signedPrograms.push_back(item.path());
  ASSERT_EQ(signedPrograms.size(), 3u);
  for (const fs::path& program : signedPrograms) {
    SCOPED_TRACE(program.filename().string());
    const tool::ProgramResult verdict = signer.verify(program);
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
  }
  EXPECT_EQ(testing_support::readFile(launcher), testing_support::peImage(std::nullopt))
      << "the operator's own build must stay as it was";
}

}  // namespace
