// The launcher's HTTP requests over libcurl, for the native tools and tests:
// the configuration POST, the GETs of the update chain and the reachability test.
#pragma once

#include <memory>

#include "platform/http_client.h"

namespace native {

class CurlHttpClient : public platform::HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // One request of its own per call, with cookies kept only across its redirects.
  std::string postForm(const std::string& url, const platform::FormFields& fields) override;
  // GETs share one curl handle: its cookie store, and its connection to the
  // site, which stays open from one file to the next.
  void get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
           std::stop_token stop = {}) override;
  // A connection to the URL's host and port within kConnectTimeoutSeconds.
  bool checkConnection(const std::string& url) override;

  static constexpr long kConnectTimeoutSeconds = 10;

 private:
  struct GetSession;
  static std::unique_ptr<GetSession> openGetSession();
  std::unique_ptr<GetSession> session_;
};

}  // namespace native
