#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "support/fake_platform.h"
#include "ui/news_fetch.h"

namespace {

constexpr char kUrl[] = "http://site.example/launcher/news.html";

TEST(NewsFetch, ShowsThePageOnTheUserInterfaceThread) {
  struct Case {
    const char* name;
    std::optional<std::string> body;  // none: the request fails
    bool shown;
    std::string firstText;
    std::optional<std::string> contentType = std::nullopt;  // the reply's header
  } cases[] = {
      {"a page", "<h1>Manchete</h1>", true, "Manchete"},
      {"a page past the limit is read up to it",
       "<p>start</p>" + std::string(ui::kNewsPageLimit, ' ') + "<p>past</p>", true, "start"},
      {"a failed request shows nothing", std::nullopt, false, ""},
      {"the reply's charset reaches the reading, over the page's own",
       "<meta charset=windows-1252><p>Regi\xC3\xA3o</p>", true, "Regi\xE3o", "text/html; charset=UTF-8"},
      {"without the header the page's own charset holds, wrong as it is",
       "<meta charset=windows-1252><p>Regi\xC3\xA3o</p>", true, "Regi\xC3\xA3o"},
  };
  for (const auto& c : cases) {
    fakes::Http http;
    fakes::UiThread ui;
    if (c.body) {
      http.serve(kUrl, *c.body, c.contentType);
    } else {
      http.fail(kUrl, "HTTP error 404");
    }
    std::optional<ui::NewsDocument> shown;
    const auto uiThread = std::this_thread::get_id();
    bool onUiThread = false;
    {
      ui::NewsFetch fetch(http, ui);
      fetch.start(kUrl, [&](ui::NewsDocument d) {
        onUiThread = std::this_thread::get_id() == uiThread;
        shown = std::move(d);
      });
      ui.pumpUntil([&] { return shown.has_value(); }, std::chrono::milliseconds(c.shown ? 10000 : 300));
    }
    ui.pumpUntil([] { return false; }, std::chrono::milliseconds(0));
    ASSERT_EQ(shown.has_value(), c.shown) << c.name;
    if (!c.shown) continue;
    EXPECT_TRUE(onUiThread) << c.name;
    ASSERT_EQ(shown->blocks.size(), 1u) << c.name;
    EXPECT_EQ(shown->blocks[0].runs[0].text, c.firstText) << c.name;
  }
}

TEST(NewsFetch, EndsPromptlyWhileTheSiteHoldsTheRequest) {
  fakes::Http http;
  fakes::UiThread ui;
  http.serve(kUrl, "<p>late</p>");
  std::atomic<bool> asked = false;
  http.beforeAnswer = [&](const std::string&, std::stop_token stop) {
    asked = true;
    // A site that never answers: only the stop ends the wait.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
  };
  bool shown = false;
  const auto began = std::chrono::steady_clock::now();
  {
    ui::NewsFetch fetch(http, ui);
    fetch.start(kUrl, [&](ui::NewsDocument) { shown = true; });
    ui.pumpUntil([&] { return asked.load(); });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  ui.pumpUntil([] { return false; }, std::chrono::milliseconds(0));
  EXPECT_FALSE(shown);
}

}  // namespace
