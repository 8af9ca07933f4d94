// The launcher's HTTP requests over libcurl, for the native tools and tests:
// the configuration POST, the GETs of the update chain and the reachability test.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http_client.h"

namespace native {

class CurlHttpClient : public platform::HttpClient {
 public:
  // Transfers from which nothing comes for `receiveTimeout` fail (passing).
  explicit CurlHttpClient(std::chrono::milliseconds receiveTimeout = platform::kReceiveTimeout);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // One request of its own per call, with cookies kept only across its redirects.
  void postForm(const std::string& url, const platform::FormFields& fields, platform::ResponseSink& reply) override;
  // GETs share one cookie store. Each takes an idle curl handle (or a new one
  // when all are busy) with its open connection to the site, which stays
  // open from one file to the next.
  void get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
           std::stop_token stop = {}, std::int64_t from = 0) override;
  // A connection to the URL's host and port within kConnectTimeoutSeconds; where
  // the environment names a proxy, a HEAD of the URL the way the requests go
  // that is not answered with a gateway error (502, 503, 504).
  bool checkConnection(const std::string& url) override;

  static constexpr long kConnectTimeoutSeconds = 10;

 private:
  struct GetSession;
  struct SharedState;
  std::unique_ptr<GetSession> openGetSession();
  std::unique_ptr<GetSession> takeSession();
  void giveBack(std::unique_ptr<GetSession> session);

  std::chrono::milliseconds receiveTimeout_;
  std::unique_ptr<SharedState> shared_;  // the cookie store all GETs share
  std::mutex idleMutex_;
  std::vector<std::unique_ptr<GetSession>> idle_;
};

}  // namespace native
