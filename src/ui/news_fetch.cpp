#include "ui/news_fetch.h"

#include <memory>
#include <string_view>

#include "platform/limited_sink.h"

namespace ui {

namespace {

struct NoEvents : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t) override {}
  void work(platform::WorkMode, std::int64_t) override {}
  void workEnd(platform::WorkMode) override {}
};

struct Text : platform::ResponseSink {
  void contentType(std::string_view value) override { type = value; }
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
  std::string type;  // the reply's Content-Type, empty when it had none
};

}  // namespace

NewsFetch::~NewsFetch() {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void NewsFetch::start(std::string url, Show show) {
  worker_ = std::jthread([this, url = std::move(url), show = std::move(show)](std::stop_token stop) {
    run(url, show, stop);
  });
}

void NewsFetch::run(const std::string& url, const Show& show, std::stop_token stop) {
  // No exception leaves the thread: a page that cannot be had leaves the area as it is.
  try {
    Text page;
    platform::LimitedSink limited(page, kNewsPageLimit, url);
    NoEvents events;
    try {
      http_.get(url, limited, events, stop);
    } catch (const platform::HttpError&) {
      if (!limited.exceeded() || stop.stop_requested()) return;  // only a long page goes on, cut short
    }
    auto document = std::make_shared<NewsDocument>(readNewsPage(page.text, url, page.type, {}, stop));
    if (stop.stop_requested()) return;
    uiThread_.post([show, document] { show(std::move(*document)); });
  } catch (...) {
  }
}

}  // namespace ui
