// The support log a run of the controller leaves, over the fakes: each event
// its line, in order, and never the player's password.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "checksum/crc32.h"
#include "launcher/scramble.h"
#include "launcher/support_log.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

constexpr char kPassword[] = "s3gredo!";

std::string deflated(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), 9);
  out.resize(size);
  return out;
}

std::string crcOf(const std::string& content) {
  return checksum::crcHex(checksum::crc32Update(0xFFFFFFFFu, content.data(), content.size()) ^ 0xFFFFFFFFu);
}

std::string entry(const std::string& content, const std::string& pathField) {
  return std::to_string(content.size()) + "|" + crcOf(content) + "," + pathField;
}

struct LoggedRun {
  TempFolder client;
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher(client.path());
  std::vector<std::string> stops;

  LoggedRun() {
    launcher->SiteHost = "site.test";
    launcher->deriveTexts();
    launcher->onChainStopped = [this](const std::string& reason) { stops.push_back(reason); };
    launcher->transferRetries.firstPause = std::chrono::milliseconds(1);
    launcher->freeDiskSpace = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(1u << 30); };
    // The player saved a password in the panel.
    platform.options.controls.editwsenha = kPassword;
    platform.options.controls.PwD = true;
    launcher->GravaRegistro();
  }
  void list(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    platform.http.serve("http://site.test/Lista/Lista.rar", text);
  }
  bool update() {
    launcher->TUpdateTimer();
    return platform.uiThread.pumpUntil(
        [this] { return platform.view.playVisible || !stops.empty() || !platform.dialogs.shown.empty(); });
  }
};

// Whether `lines` hold lines starting with each of `expected`, in that order.
testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
    if (at == lines.size()) return testing::AssertionFailure() << "no line \"" << want << "\" in order";
    ++at;
  }
  return testing::AssertionSuccess();
}

TEST(SupportLog, EachEventOfARunIsALineInOrderAndThePasswordNeverIs) {
  const std::string a(5000, 'a'), b = "new b";
  struct Case {
    const char* name;
    std::function<void(LoggedRun&)> arrange;
    std::vector<std::string> lines;
  } cases[] = {
      {"an update",
       [&](LoggedRun& r) {
         r.client.write("same.txt", "same");
         r.list({entry(a, "a.bin.rar"), entry("same", "same.txt.rar"), entry(b, "b.txt.rar")});
         r.platform.http.serve("http://site.test/Lista/Update/a.bin.rar", deflated(a));
         r.platform.http.serve("http://site.test/Lista/Update/b.txt.rar", deflated(b));
         r.platform.http.resources["http://site.test/Lista/Update/b.txt.rar"].passingFailures = 1;
       },
       {"update list: 3 entries, 2 files queued (5005 bytes), 1 skipped as up to date",
        "free space: ",
        "file \"a.bin\": fetched whole, " + std::to_string(deflated(a).size()) + " bytes fetched in ",
        "file \"b.txt\": fetched whole, " + std::to_string(deflated(b).size()) + " bytes fetched in ",
        "update finished: 2 files replaced"}},
      {"a site that is down", [](LoggedRun& r) { r.platform.http.siteUp = false; },
       {"error: site unreachable: http://site.test"}},
      {"a list that cannot be fetched", [](LoggedRun&) {},
       {"error: update list http://site.test/Lista/Lista.rar: "}},
      {"a disk too small",
       [&](LoggedRun& r) {
         r.list({entry(a, "a.bin.rar")});
         r.launcher->freeDiskSpace = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(100); };
       },
       {"free space: ", "refused: update: "}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LoggedRun r;
    k.arrange(r);
    ASSERT_TRUE(r.update());
    const auto lines = r.platform.log.lines();
    EXPECT_TRUE(inOrder(lines, k.lines)) << r.platform.log.text();
    const std::string all = r.platform.log.text();
    EXPECT_EQ(all.find(kPassword), std::string::npos);
    EXPECT_EQ(all.find(launcher::scramble(kPassword)), std::string::npos);
  }
}

TEST(SupportLog, ARetryIsNotedWithItsReason) {
  LoggedRun r;
  const std::string b = "new b";
  r.list({entry(b, "b.txt.rar")});
  r.platform.http.serve("http://site.test/Lista/Update/b.txt.rar", deflated(b));
  r.platform.http.resources["http://site.test/Lista/Update/b.txt.rar"].passingFailures = 1;
  ASSERT_TRUE(r.update());
  EXPECT_TRUE(inOrder(r.platform.log.lines(), {"retry 1 of http://site.test/Lista/Update/b.txt.rar: ",
                                               "file \"b.txt\": fetched whole"}))
      << r.platform.log.text();
}

TEST(SupportLog, TheGameRunIsNotedWithThePasswordMasked) {
  LoggedRun r;
  const std::string game = "game bytes";
  r.client.write("game.exe", game);
  auto& c = r.launcher->Config;
  c.GameExe = "game.exe";
  c.GameWindowName = "Jogo Teste";
  c.GameExeCrc = crcOf(game);
  c.CloseMode = "F";
  // Were the password ever among the arguments, it would be masked.
  r.launcher->GameArgs = std::string(" connect /u10.0.0.1 /p44405 /w") + kPassword + " /s" + launcher::scramble(kPassword);
  r.platform.windows.windows.push_back(fakes::Window(7, "Jogo", "Z:\\client\\game.exe", "Jogo Teste"));
  r.launcher->playClick();
  // The game's window gone, another program's still there.
  r.platform.windows.windows = {fakes::Window(9, "Bloco de notas", "C:\\Windows\\notepad.exe", "Notepad")};
  r.launcher->TFechaTimer();
  r.launcher->FormClose();
  const auto lines = r.platform.log.lines();
  EXPECT_TRUE(inOrder(lines, {"game started: \"" + (r.client.path() / "game.exe").string() +
                                  "\" connect /u10.0.0.1 /p44405 /w*** /s***",
                              "game window found: \"Jogo\"", "game ended, exit code unknown", "launcher closing"}))
      << r.platform.log.text();
  const std::string all = r.platform.log.text();
  EXPECT_EQ(all.find(kPassword), std::string::npos);
  EXPECT_EQ(all.find(launcher::scramble(kPassword)), std::string::npos);
}

TEST(SupportLog, AWrongGameIsNotedAsRefused) {
  LoggedRun r;
  r.client.write("game.exe", "another build");
  r.launcher->Config.GameExe = "game.exe";
  r.launcher->Config.GameExeCrc = "00000000";
  r.launcher->playClick();
  EXPECT_TRUE(inOrder(r.platform.log.lines(), {"refused: game \"game.exe\": not the configured build"}))
      << r.platform.log.text();
}

TEST(SupportLog, MaskedHidesEverySecretEverywhere) {
  const struct {
    std::string text;
    std::vector<std::string> secrets;
    std::string expected;
  } cases[] = {
      {" /pw abc /x abc", {"abc"}, " /pw *** /x ***"},
      {" /pw abc", {"", "zz"}, " /pw abc"},
      {" a*** b", {"*"}, " a********* b"},
      {" clear SCR", {"clear", "SCR"}, " *** ***"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::events::masked(c.text, c.secrets), c.expected) << c.text;
}

}  // namespace
