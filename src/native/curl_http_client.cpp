// CurlHttpClient: the configuration POST, the update chain's GETs and the
// reachability test over libcurl.
#include "native/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace native {

namespace {

constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Launcher HTTP client)";
// Bytes handed to the sink at a time, at most: large blocks mean few file
// writes and few progress events per file.
constexpr long kReceiveBufferBytes = 256 * 1024;
// Longest wait for network activity before the transfer loop looks again;
// a stop request wakes it at once.
constexpr int kPollMilliseconds = 1000;

using Clock = std::chrono::steady_clock;

// When a transfer last received a byte (a header line or a block of body),
// against the receive time-out.
struct Silence {
  std::chrono::milliseconds limit;
  Clock::time_point lastByte = Clock::now();

  void heard() { lastByte = Clock::now(); }
  bool over() const { return Clock::now() - lastByte >= limit; }
  // How long a wait for data may last before the time-out is looked at.
  int waitMilliseconds() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastByte + limit - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 1, kPollMilliseconds));
  }
  platform::HttpError error(const std::string& url) const {
    return platform::HttpError("Nothing came from " + url + " for " + std::to_string(limit.count()) + " ms", true);
  }
};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

HeaderList headerList(std::initializer_list<const char*> lines) {
  HeaderList list;
  for (const char* line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown) throw platform::HttpError("Could not start an HTTP request");
    static_cast<void>(list.release());
    list.reset(grown);
  }
  return list;
}

// The POST's reply on its way to the caller's sink. As for the GETs, an
// exception never crosses curl's C frames: it is kept and rethrown.
struct PostReply {
  platform::ResponseSink& sink;
  Silence silence;
  std::exception_ptr error;
  curl_off_t moved = 0;  // bytes sent and received so far
  bool stalled = false;

  static std::size_t onHeader(char*, std::size_t size, std::size_t count, void* self) {
    static_cast<PostReply*>(self)->silence.heard();
    return size * count;
  }
  // curl calls this at least about once a second, also while nothing moves.
  static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& reply = *static_cast<PostReply*>(self);
    if (received + sent != reply.moved) {
      reply.moved = received + sent;
      reply.silence.heard();
    }
    reply.stalled = reply.silence.over();
    return reply.stalled ? 1 : 0;  // non-zero ends the transfer
  }
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& reply = *static_cast<PostReply*>(self);
    reply.silence.heard();
    try {
      reply.sink.write(data, size * count);
    } catch (...) {
      reply.error = std::current_exception();
      return 0;  // refused: the transfer ends here
    }
    return size * count;
  }
};

std::string formEncode(CURL* curl, const platform::FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    for (const std::string* part : {&name, &value}) {
      char* escaped = curl_easy_escape(curl, part->data(), static_cast<int>(part->size()));
      body += escaped;
      curl_free(escaped);
      if (part == &name) body += '=';
    }
  }
  return body;
}

// The URL as it goes on the wire: "\" as "/", and the bytes a request line
// cannot carry raw (controls, space, code page 1252 letters) percent-encoded
// in the path, which the site decodes back to the same bytes.
// Whether the environment names a proxy for plain HTTP as libcurl reads it:
// http_proxy (only in lower case: curl leaves HTTP_PROXY alone, which a web
// server's CGI programs may have set from a request header), else all_proxy
// or ALL_PROXY.
bool proxyInEnvironment() {
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::string wireUrl(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t scheme = url.find("://");
  const std::size_t pathStart = url.find_first_of("/\\", scheme == std::string::npos ? 0 : scheme + 3);
  std::string out = url.substr(0, pathStart);
  if (pathStart == std::string::npos) return out;
  for (std::size_t i = pathStart; i < url.size(); ++i) {
    const auto b = static_cast<unsigned char>(url[i]);
    if (b == '\\') {
      out += '/';
    } else if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The start of a "Content-Range: bytes A-B/T" value: A, or -1 when it is not one.
std::int64_t rangeStartOf(std::string_view value) {
  value = trimmed(value);
  if (!startsWithNoCase(value, "bytes ")) return -1;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 18) return -1;
  std::int64_t start = 0;
  for (const char c : value.substr(0, dash)) {
    if (c < '0' || c > '9') return -1;
    start = start * 10 + (c - '0');
  }
  return start;
}

// Whether a failed transfer may well go through when tried again.
bool passingFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
      return true;
    default:
      return false;
  }
}

// One GET's state, seen by curl's callbacks. Exceptions never cross curl's C
// frames: a callback keeps its exception and refuses the data, which ends the
// transfer, and get() rethrows it.
struct GetTransfer {
  GetTransfer(platform::ResponseSink& s, platform::TransferEvents& e, std::int64_t f, std::chrono::milliseconds quiet)
      : sink(s), events(e), from(f), silence{quiet} {}

  platform::ResponseSink& sink;
  platform::TransferEvents& events;
  std::int64_t from;            // the first byte asked for
  long status = 0;
  std::int64_t announced = -1;  // Content-Length, -1 when none
  std::int64_t rangeStart = -1; // Content-Range's first byte, -1 when none
  bool chunked = false;
  std::optional<std::string> contentType;  // the final reply's, as sent
  bool bodyStarted = false;     // the final response is 2xx and workBegin was raised
  std::int64_t received = 0;
  Silence silence;
  std::exception_ptr error;

  bool success() const { return status >= 200 && status <= 299; }

  // Where the body starts in the resource, or -1 for a reply that is not what
  // was asked. Without a range asked for, any 2xx is the body, as ever.
  std::int64_t bodyOffset() const {
    if (status != 206 || from == 0) return 0;
    return rangeStart == from ? from : -1;
  }

  // Headers, one line per call. The decision to take the body is made on the
  // blank line that ends the final response's headers, before any body byte.
  std::size_t header(std::string_view line) {
    silence.heard();
    if (bodyStarted) return line.size();  // trailers of a chunked body
    if (line.rfind("HTTP/", 0) == 0) {
      const std::size_t space = line.find(' ');
      status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
      announced = -1;
      rangeStart = -1;
      chunked = false;
      contentType.reset();
    } else if (startsWithNoCase(line, "content-length:")) {
      const std::string value(trimmed(line.substr(15)));
      char* end = nullptr;
      const long long length = std::strtoll(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0' && length >= 0) announced = length;
    } else if (startsWithNoCase(line, "content-range:")) {
      rangeStart = rangeStartOf(line.substr(14));
    } else if (startsWithNoCase(line, "content-type:")) {
      contentType = std::string(trimmed(line.substr(13)));
    } else if (startsWithNoCase(line, "transfer-encoding:")) {
      chunked = trimmed(line.substr(18)).find("chunked") != std::string_view::npos;
    } else if (trimmed(line).empty()) {
      if (status >= 100 && status <= 199) return line.size();  // an interim reply; the real one follows
      if (!success() || bodyOffset() < 0) return 0;             // refused: no byte of its body is taken
      bodyStarted = true;
      try {
        if (contentType) sink.contentType(*contentType);
        sink.start(bodyOffset());
        events.workBegin(platform::WorkMode::Read, chunked || announced < 0 ? 0 : announced);
      } catch (...) {
        error = std::current_exception();
        return 0;
      }
    }
    return line.size();
  }

  std::size_t body(const char* data, std::size_t size) {
    silence.heard();
    if (!bodyStarted) return 0;
    try {
      sink.write(data, size);
      received += static_cast<std::int64_t>(size);
      events.work(platform::WorkMode::Read, received);
    } catch (...) {
      error = std::current_exception();
      return 0;
    }
    return size;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<GetTransfer*>(self)->header(std::string_view(data, size * count));
  }
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<GetTransfer*>(self)->body(data, size * count);
  }
};

}  // namespace

// The cookie store every GET of this client shares, whichever handle it takes.
struct CurlHttpClient::SharedState {
  struct ShareDeleter {
    void operator()(CURLSH* s) const { curl_share_cleanup(s); }
  };
  std::unique_ptr<CURLSH, ShareDeleter> share;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedState*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<SharedState*>(self)->locks[data].unlock(); }
};

// The handles one GET at a time goes through: the multi handle keeps the open
// connection, the easy handle keeps the settings.
struct CurlHttpClient::GetSession {
  Multi multi;
  Easy easy;
  HeaderList headers;
  char error[CURL_ERROR_SIZE] = {};
};

std::unique_ptr<CurlHttpClient::GetSession> CurlHttpClient::openGetSession() {
  auto session = std::make_unique<GetSession>();
  session->multi.reset(curl_multi_init());
  session->easy.reset(curl_easy_init());
  if (!session->multi || !session->easy) throw platform::HttpError("Could not start the HTTP client");
  // Exactly the launcher's three headers besides Host: curl's own Accept is
  // replaced and its Expect is never sent.
  session->headers = headerList({"Accept: text/html, */*", "Content-Type: text/html", "Expect:"});
  CURL* c = session->easy.get();
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, session->headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_SHARE, shared_->share.get());
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // the cookie store, for this client's lifetime
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &GetTransfer::onHeader);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &GetTransfer::onBody);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, session->error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return session;
}

std::unique_ptr<CurlHttpClient::GetSession> CurlHttpClient::takeSession() {
  {
    std::lock_guard lock(idleMutex_);
    if (!idle_.empty()) {
      auto session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  return openGetSession();
}

void CurlHttpClient::giveBack(std::unique_ptr<GetSession> session) {
  std::lock_guard lock(idleMutex_);
  idle_.push_back(std::move(session));
}

CurlHttpClient::CurlHttpClient(std::chrono::milliseconds receiveTimeout) : receiveTimeout_(receiveTimeout) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  try {
    shared_ = std::make_unique<SharedState>();
    shared_->share.reset(curl_share_init());
    if (!shared_->share) throw platform::HttpError("Could not start the HTTP client");
    CURLSH* share = shared_->share.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &SharedState::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &SharedState::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    giveBack(openGetSession());
  } catch (...) {
    idle_.clear();
    shared_.reset();
    curl_global_cleanup();
    throw;
  }
}

CurlHttpClient::~CurlHttpClient() {
  idle_.clear();  // every handle leaves the share before it goes
  shared_.reset();
  curl_global_cleanup();
}

void CurlHttpClient::postForm(const std::string& url, const platform::FormFields& fields,
                              platform::ResponseSink& sink) {
  // A client of its own for this one request, as the configuration request wants.
  Easy curl(curl_easy_init());
  if (!curl) throw platform::HttpError("Could not start an HTTP request");
  const std::string body = formEncode(curl.get(), fields);
  // No Accept header at all, and no Expect.
  const HeaderList headers = headerList({"Content-Type: application/x-www-form-urlencoded", "Accept:", "Expect:"});

  PostReply reply{sink, Silence{receiveTimeout_}, nullptr, 0, false};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // keep cookies across the redirects of this request
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // A redirected POST stays a POST for 301 and 302, as the launcher's Windows client does.
  curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &PostReply::onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &PostReply::onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &PostReply::onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &reply);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status <= 299;
  // The sink refused a body: its reason, unless the status already says the request failed.
  if (reply.error && success) std::rethrow_exception(reply.error);
  if (reply.stalled) throw reply.silence.error(url);
  if (rc != CURLE_OK && !reply.error) {
    throw platform::HttpError(std::string(error[0] ? error : curl_easy_strerror(rc)));
  }
  if (!success) {
    throw platform::statusError(static_cast<int>(status), url);
  }
}

void CurlHttpClient::get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
                         std::stop_token stop, std::int64_t from) {
  const auto cancelled = [&url] { return platform::HttpError("The transfer was cancelled: " + url); };
  if (stop.stop_requested()) throw cancelled();

  std::unique_ptr<GetSession> session = takeSession();
  GetSession& s = *session;
  CURL* c = s.easy.get();
  CURLM* multi = s.multi.get();
  GetTransfer transfer(sink, events, from, receiveTimeout_);
  const std::string target = wireUrl(url);
  const std::string range = from > 0 ? std::to_string(from) + "-" : std::string();
  s.error[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_RANGE, from > 0 ? range.c_str() : nullptr);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode result = CURLE_OK;
  {
    // The multi interface lets a stop request interrupt the wait for data at
    // once, from any thread, through curl_multi_wakeup.
    if (curl_multi_add_handle(multi, c) != CURLM_OK) throw platform::HttpError("Could not start a request to " + url);
    struct Detach {
      CURLM* multi;
      CURL* easy;
      ~Detach() { curl_multi_remove_handle(multi, easy); }  // an unfinished transfer's connection is closed
    } detach{multi, c};
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

    for (bool done = false; !done;) {
      if (stop.stop_requested()) throw cancelled();
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) throw platform::HttpError(std::string(curl_multi_strerror(mc)) + ": " + url);
      int queued = 0;
      while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == c) {
          result = message->data.result;
          done = true;
        }
      }
      if (done) break;
      // A site that went quiet: given up, worth another try.
      if (transfer.silence.over()) throw transfer.silence.error(url);
      mc = curl_multi_poll(multi, nullptr, 0, transfer.silence.waitMilliseconds(), nullptr);
      if (mc != CURLM_OK) throw platform::HttpError(std::string(curl_multi_strerror(mc)) + ": " + url);
    }
  }
  const std::string error = s.error;
  // The handle goes back for the next request whatever the outcome: curl has
  // closed a connection it could not finish.
  giveBack(std::move(session));

  if (transfer.error) std::rethrow_exception(transfer.error);
  if (transfer.status != 0 && !transfer.success()) throw platform::statusError(static_cast<int>(transfer.status), url);
  if (transfer.success() && transfer.bodyOffset() < 0) {
    throw platform::HttpError("The reply from " + url + " is not the part asked for");
  }
  if (result != CURLE_OK) {
    throw platform::HttpError((error.empty() ? std::string(curl_easy_strerror(result)) : error) + " (" + url + ")",
                              passingFailure(result));
  }
  if (!transfer.bodyStarted) throw platform::HttpError("No reply from " + url, true);
  events.workEnd(platform::WorkMode::Read);
}

bool CurlHttpClient::checkConnection(const std::string& url) {
  Easy curl(curl_easy_init());
  if (!curl) return false;
  CURL* c = curl.get();
  const std::string target = wireUrl(url);
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!proxyInEnvironment()) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);  // the connection only: nothing is sent
    return curl_easy_perform(c) == CURLE_OK;
  }
  // Through a proxy a connection shows only that the proxy answers: the site
  // is asked for its head the way the requests go (or not, for a host
  // no_proxy names), and the proxy's gateway errors mean it did not answer.
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 3 * kConnectTimeoutSeconds);
  if (curl_easy_perform(c) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status != 502 && status != 503 && status != 504;
}

}  // namespace native
