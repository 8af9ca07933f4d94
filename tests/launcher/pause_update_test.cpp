// Pausing and continuing the update from the menu, and closing while paused,
// with the controller over the fake site.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "checksum/crc32.h"
#include "support/fake_platform.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace {

using platform::Label;
using testing_support::TempFolder;
using namespace std::chrono_literals;

std::string stored(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), 0);
  out.resize(size);
  return out;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Four files whose transfers are held at their start until released.
struct HeldUpdate {
  static constexpr int kFiles = 4;
  TempFolder client;
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher(client.path());
  std::atomic<bool> released{false};
  std::vector<std::string> contents;

  HeldUpdate() {
    launcher->SiteHost = "site.test";
    launcher->deriveTexts();
    launcher->parallelTransfers = kFiles;
    platform.http.blockSize = 4096;
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      contents.push_back(testing_support::randomBytes(64 * 1024, static_cast<unsigned>(i + 7)));
      const std::string& c = contents.back();
      const auto crc = checksum::crc32Update(0xFFFFFFFFu, c.data(), c.size()) ^ 0xFFFFFFFFu;
      list += std::to_string(c.size()) + "|" + checksum::crcHex(crc) + "," + name + ".rar\r\n";
      platform.http.serve("http://site.test/Lista/Update/" + name + ".rar", stored(c));
    }
    platform.http.serve("http://site.test/Lista/Lista.rar", list);
    platform.http.beforeAnswer = [this](const std::string& url, std::stop_token stop) {
      if (url.find("/Update/") == std::string::npos) return;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!released && !stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
    };
  }
  // Starts the update and waits until every transfer is held.
  bool startHeld() {
    launcher->TUpdateTimer();
    return platform.uiThread.pumpUntil([this] { return platform.http.inFlight.load() == kFiles; });
  }
  bool ready(std::chrono::milliseconds within) {
    return platform.uiThread.pumpUntil([this] { return platform.view.playVisible; }, within);
  }
};

TEST(PauseUpdate, APauseHoldsEveryTransferAndContinuingFinishesWithoutFetchingAgain) {
  HeldUpdate u;
  EXPECT_EQ(u.launcher->pauseItemCaption(), std::nullopt) << "no item before the update runs";
  ASSERT_TRUE(u.startHeld());
  EXPECT_EQ(u.launcher->pauseItemCaption(), "Pausar atualização");

  u.launcher->PausarAtualizacao1Click();
  EXPECT_EQ(u.launcher->pauseItemCaption(), "Continuar atualização");
  EXPECT_EQ(u.platform.view.caption(Label::wsituacao), "Atualização pausada");
  u.released = true;
  EXPECT_FALSE(u.ready(500ms)) << "finished while paused";
  EXPECT_FALSE(u.platform.view.playVisible);
  EXPECT_EQ(u.platform.view.caption(Label::wsituacao), "Atualização pausada") << "no progress line covers it";

  u.launcher->PausarAtualizacao1Click();
  ASSERT_TRUE(u.ready(10s));
  EXPECT_EQ(u.launcher->pauseItemCaption(), std::nullopt);
  for (int i = 0; i < HeldUpdate::kFiles; ++i) {
    EXPECT_EQ(readFile(u.client.path() / ("f" + std::to_string(i) + ".bin")), u.contents[static_cast<std::size_t>(i)]);
  }
  std::size_t updateGets = 0;
  for (const auto& [url, from] : u.platform.http.askedFrom()) {
    if (url.find("/Update/") == std::string::npos) continue;
    ++updateGets;
    EXPECT_EQ(from, 0) << url;
  }
  EXPECT_EQ(updateGets, static_cast<std::size_t>(HeldUpdate::kFiles)) << "each file asked for once";
}

TEST(PauseUpdate, ClosingWhilePausedEndsAtOnceAndReplacesNothing) {
  HeldUpdate u;
  ASSERT_TRUE(u.startHeld());
  u.launcher->PausarAtualizacao1Click();
  u.released = true;
  EXPECT_FALSE(u.ready(300ms));
  const auto before = std::chrono::steady_clock::now();
  u.launcher->FormClose();
  u.launcher.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(u.platform.http.inFlight.load(), 0);
  for (int i = 0; i < HeldUpdate::kFiles; ++i) {
    EXPECT_FALSE(std::filesystem::exists(u.client.path() / ("f" + std::to_string(i) + ".bin")));
  }
}

TEST(PauseUpdate, TheNextStartGoesOnFromWhatArrivedBeforeAClosingWhilePaused) {
  HeldUpdate u;
  u.released = true;
  // Slowly, so that the pause comes mid-file.
  u.platform.options.controls.LimiteDownload = "64";
  u.launcher->GravaRegistro();
  const auto download = u.client.path() / "f0.bin.rar";
  // What arrived of the first file, as its progress line tells.
  const auto arrived = [&u] {
    const std::string line = u.platform.view.caption(Label::wsituacao);
    const auto at = line.find(" -> ");
    return at == std::string::npos ? 0LL : std::atoll(line.c_str() + at + 4);
  };
  u.launcher->TUpdateTimer();
  ASSERT_TRUE(u.platform.uiThread.pumpUntil([&arrived] { return arrived() >= 8192; }));
  u.launcher->PausarAtualizacao1Click();
  u.launcher->FormClose();
  u.launcher.reset();
  const auto kept = std::filesystem::file_size(download);
  ASSERT_GT(kept, 0u);

  u.platform.http.froms.clear();
  u.launcher = u.platform.launcher(u.client.path());
  u.launcher->SiteHost = "site.test";
  u.launcher->deriveTexts();
  u.launcher->TUpdateTimer();
  ASSERT_TRUE(u.ready(20s));
  EXPECT_EQ(readFile(u.client.path() / "f0.bin"), u.contents[0]);
  std::int64_t from = -1;
  for (const auto& [url, at] : u.platform.http.askedFrom()) {
    if (url.ends_with("/f0.bin.rar")) from = at;
  }
  EXPECT_EQ(from, static_cast<std::int64_t>(kept)) << "asked only for the rest";
}

}  // namespace
