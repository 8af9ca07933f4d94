// launcher-tool update --limit-rate against launcher-site on loopback: the
// cap is shared by every transfer of the run, and the files arrive whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_contents.h"
#include "support/random_bytes.h"
#include "support/site_server.h"
#include "support/temp_folder.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runTool;
using testing_support::TempFolder;

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(UpdateLimitRate, SixTransfersShareOneCapAndEveryFileArrivesWhole) {
  TempFolder root;
  const fs::path source = root.path() / "source";
  const fs::path site = root.path() / "site";
  const fs::path client = root.path() / "client";
  // Incompressible, so that the site serves about what is listed.
  constexpr std::size_t kFiles = 6;
  constexpr std::size_t kFileBytes = 256 * 1024;
  for (std::size_t i = 0; i < kFiles; ++i) {
    writeFile(source / ("data" + std::to_string(i) + ".bin"),
              testing_support::randomBytes(kFileBytes, static_cast<unsigned>(i + 1)));
  }
  ASSERT_EQ(runTool({"publish", source.string(), site.string()}).exitCode, 0);
  writeFile(site / "launcher/config.txt", "game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n");
  testing_support::SiteServer server(site);
  fs::create_directories(client);
  ASSERT_EQ(runTool({"protect", server.hostPort(), "-o", (client / "protect.dat").string()}).exitCode, 0);

  // 1.5 MiB at 512 KiB/s: three seconds, however many transfers share it.
  const auto start = std::chrono::steady_clock::now();
  const auto run = runTool({"update", client.string(), "--parallel", "6", "--limit-rate", "512K", "--timeout", "60"},
                           {}, std::chrono::seconds(90));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  EXPECT_GE(seconds, 2.7) << "faster than the cap allows";
  EXPECT_LE(seconds, 6.0) << "the cap held the run back beyond its rate";
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = "data" + std::to_string(i) + ".bin";
    EXPECT_EQ(testing_support::readFile(client / name), testing_support::readFile(source / name)) << name;
  }
}

TEST(UpdateLimitRate, ARateThatIsNoRateIsRefused) {
  TempFolder root;
  for (const char* rate : {"fast", "12Q", "K"}) {
    const auto run = runTool({"update", root.path().string(), "--limit-rate", rate});
    EXPECT_NE(run.exitCode, 0) << rate;
    EXPECT_NE(run.err.find("--limit-rate"), std::string::npos) << rate << ": " << run.err;
  }
}

}  // namespace
