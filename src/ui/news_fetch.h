// Fetching the news page for the native news view: on a thread of its own, so
// that neither the window's first showing nor its messages wait for the site,
// and the document read from it handed to the user-interface thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "platform/ui_thread.h"
#include "ui/news_document.h"

namespace ui {

// A news page is read natively only where the system has no HTML engine; what
// lies past this is left out.
inline constexpr std::size_t kNewsPageLimit = 1024 * 1024;

class NewsFetch {
 public:
  using Show = std::function<void(NewsDocument)>;
  NewsFetch(platform::HttpClient& http, platform::UiThread& uiThread) : http_(http), uiThread_(uiThread) {}
  // Stops a fetch under way (the request and the reading end promptly) and waits for it.
  ~NewsFetch();
  NewsFetch(const NewsFetch&) = delete;
  NewsFetch& operator=(const NewsFetch&) = delete;

  // Fetches `url` (at most kNewsPageLimit bytes of it; a longer page
  // is read up to there) and posts `show` with the document to the
  // user-interface thread. A failed fetch shows nothing. A second call
  // replaces the first.
  void start(std::string url, Show show);

 private:
  void run(const std::string& url, const Show& show, std::stop_token stop);

  platform::HttpClient& http_;
  platform::UiThread& uiThread_;
  std::jthread worker_;  // declared last: stopped and joined before the rest goes
};

}  // namespace ui
