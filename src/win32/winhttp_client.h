// The launcher's HTTP requests over WinHTTP: the configuration POST, GETs
// streamed into a sink with transfer events, and the reachability test.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>

#include "platform/http_client.h"
#include "platform/proxy_choice.h"
#include "update/transfer_threads.h"
#include "win32/message_pump.h"

namespace win32 {

class WinHttpClient : public platform::HttpClient {
 public:
  // Made on the user-interface thread: requests made later on that thread
  // keep its messages flowing while they wait, offering each to `filter` as
  // the main loop would; other threads wait plainly. A request that receives
  // nothing for `receiveTimeout` fails (passing).
  explicit WinHttpClient(MessageFilter filter = {},
                         std::chrono::milliseconds receiveTimeout = platform::kReceiveTimeout);
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  // The reply's blocks reach `reply` on a helper thread while the caller waits.
  void postForm(const std::string& url, const platform::FormFields& fields, platform::ResponseSink& reply) override;
  // A helper thread waits for the network; on the user-interface thread the
  // caller keeps dispatching messages meanwhile.
  void get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
           std::stop_token stop = {}, std::int64_t from = 0) override;
  // Without a proxy, InternetCheckConnection; through one, a HEAD of the URL
  // the way the requests go.
  bool checkConnection(const std::string& url) override;
  // Starts a helper thread for each GET of `transfers` at once.
  void prepare(std::size_t transfers) override;
  // The proxy the requests take.
  const platform::ProxyChoice& proxy() const { return proxy_; }

 private:
  // The system's proxy, read once: every session of this client takes it.
  platform::ProxyChoice proxy_;
  // The GETs' session, whose cookies last as long as this client. Shared with
  // a transfer's helper thread, which may outlive a cancelled request.
  std::shared_ptr<void> session_;
  DWORD receiveTimeoutMs_;
  DWORD uiThread_;
  MessageFilter filter_;
  // Threads kept for the GETs' blocking WinHTTP calls. A transfer hands its
  // calls to a helper so that its caller can let go at once on a stop; keeping
  // the helpers between transfers spares a thread's start and end per file,
  // which costs more than a small file itself under Wine.
  update::TransferThreads getHelpers_{[] { nameThisThread(L"http get"); }};
};

}  // namespace win32
