// An HttpClient whose downloads pass through a download budget: every GET
// made through it shares the one cap and stops while it is paused.
#pragma once

#include "platform/http_client.h"
#include "update/download_budget.h"

namespace update {

class BudgetedHttpClient : public platform::HttpClient {
 public:
  BudgetedHttpClient(platform::HttpClient& inner, DownloadBudget& budget) : inner_(inner), budget_(budget) {}

  void postForm(const std::string& url, const platform::FormFields& fields, platform::ResponseSink& reply) override;
  // A stop requested while the budget holds the body ends the request with an
  // HttpError; what reached `sink` before stays there.
  void get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
           std::stop_token stop = {}, std::int64_t from = 0) override;
  bool checkConnection(const std::string& url) override { return inner_.checkConnection(url); }
  void prepare(std::size_t transfers) override { inner_.prepare(transfers); }

 private:
  platform::HttpClient& inner_;
  DownloadBudget& budget_;
};

}  // namespace update
