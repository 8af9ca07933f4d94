#include "update/budgeted_http_client.h"

#include <algorithm>

namespace update {

namespace {

// Passes a body on in slices, each once the budget lets it.
class BudgetedSink : public platform::ResponseSink {
 public:
  BudgetedSink(platform::ResponseSink& inner, DownloadBudget& budget, std::stop_token stop, const std::string& url)
      : inner_(inner), budget_(budget), stop_(std::move(stop)), url_(url) {}

  void start(std::int64_t offset) override { inner_.start(offset); }
  void contentType(std::string_view value) override { inner_.contentType(value); }
  // An adapter that reads ahead asks here, so that the network itself keeps the pace.
  std::size_t admit(std::size_t wanted) override {
    const std::size_t piece = std::min(wanted, budget_.pieceBytes());
    if (!budget_.take(piece, stop_)) return 0;
    admitted_ += piece;
    return piece;
  }
  void write(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const char*>(data);
    const std::size_t paid = std::min(size, admitted_);
    admitted_ -= paid;
    if (paid > 0) inner_.write(bytes, paid);
    bytes += paid;
    size -= paid;
    while (size > 0) {
      const std::size_t piece = std::min(size, budget_.pieceBytes());
      if (!budget_.take(piece, stop_)) throw platform::HttpError("Request cancelled: " + url_);
      inner_.write(bytes, piece);
      bytes += piece;
      size -= piece;
    }
  }

 private:
  platform::ResponseSink& inner_;
  DownloadBudget& budget_;
  std::stop_token stop_;
  const std::string& url_;
  std::size_t admitted_ = 0;  // bytes admit() paid for that write() has not seen yet
};

}  // namespace

void BudgetedHttpClient::postForm(const std::string& url, const platform::FormFields& fields,
                                  platform::ResponseSink& reply) {
  // A form's reply is no download, and a pause must not hold a request nothing can stop.
  inner_.postForm(url, fields, reply);
}

void BudgetedHttpClient::get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
                             std::stop_token stop, std::int64_t from) {
  BudgetedSink budgeted(sink, budget_, stop, url);
  inner_.get(url, budgeted, events, stop, from);
}

}  // namespace update
