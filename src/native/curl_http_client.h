// The launcher's HTTP requests over libcurl, for the native tools and tests.
#pragma once

#include "platform/http_client.h"

namespace native {

class CurlHttpClient : public platform::HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::string postForm(const std::string& url, const platform::FormFields& fields) override;
};

}  // namespace native
