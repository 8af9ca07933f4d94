// CurlHttpClient: the configuration POST, the update chain's GETs and the
// reachability test over libcurl.
#include "native/curl_http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <initializer_list>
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

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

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

// One GET's state, seen by curl's callbacks. Exceptions never cross curl's C
// frames: a callback keeps its exception and refuses the data, which ends the
// transfer, and get() rethrows it.
struct GetTransfer {
  GetTransfer(platform::ResponseSink& s, platform::TransferEvents& e) : sink(s), events(e) {}

  platform::ResponseSink& sink;
  platform::TransferEvents& events;
  long status = 0;
  std::int64_t announced = -1;  // Content-Length, -1 when none
  bool chunked = false;
  bool bodyStarted = false;     // the final response is 2xx and workBegin was raised
  std::int64_t received = 0;
  std::exception_ptr error;

  bool success() const { return status >= 200 && status <= 299; }

  // Headers, one line per call. The decision to take the body is made on the
  // blank line that ends the final response's headers, before any body byte.
  std::size_t header(std::string_view line) {
    if (bodyStarted) return line.size();  // trailers of a chunked body
    if (line.rfind("HTTP/", 0) == 0) {
      const std::size_t space = line.find(' ');
      status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
      announced = -1;
      chunked = false;
    } else if (startsWithNoCase(line, "content-length:")) {
      const std::string value(trimmed(line.substr(15)));
      char* end = nullptr;
      const long long length = std::strtoll(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0' && length >= 0) announced = length;
    } else if (startsWithNoCase(line, "transfer-encoding:")) {
      chunked = trimmed(line.substr(18)).find("chunked") != std::string_view::npos;
    } else if (trimmed(line).empty()) {
      if (status >= 100 && status <= 199) return line.size();  // an interim reply; the real one follows
      if (!success()) return 0;                                 // refused: no byte of its body is taken
      bodyStarted = true;
      try {
        events.workBegin(platform::WorkMode::Read, chunked || announced < 0 ? 0 : announced);
      } catch (...) {
        error = std::current_exception();
        return 0;
      }
    }
    return line.size();
  }

  std::size_t body(const char* data, std::size_t size) {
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

// The handles every GET of this client goes through: the multi handle keeps
// the open connection, the easy handle keeps the cookies and the settings.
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
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // the cookie store, for this client's lifetime
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &GetTransfer::onHeader);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &GetTransfer::onBody);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, session->error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return session;
}

CurlHttpClient::CurlHttpClient() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  try {
    session_ = openGetSession();
  } catch (...) {
    curl_global_cleanup();
    throw;
  }
}

CurlHttpClient::~CurlHttpClient() {
  session_.reset();
  curl_global_cleanup();
}

std::string CurlHttpClient::postForm(const std::string& url, const platform::FormFields& fields) {
  // A client of its own for this one request, as the configuration request wants.
  Easy curl(curl_easy_init());
  if (!curl) throw platform::HttpError("Could not start an HTTP request");
  const std::string body = formEncode(curl.get(), fields);
  // No Accept header at all, and no Expect.
  const HeaderList headers = headerList({"Content-Type: application/x-www-form-urlencoded", "Accept:", "Expect:"});

  std::string reply;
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
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    throw platform::HttpError(std::string(error[0] ? error : curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    throw platform::HttpError("HTTP error " + std::to_string(status) + " from " + url);
  }
  return reply;
}

void CurlHttpClient::get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
                         std::stop_token stop) {
  const auto cancelled = [&url] { return platform::HttpError("The transfer was cancelled: " + url); };
  if (stop.stop_requested()) throw cancelled();

  GetSession& s = *session_;
  CURL* c = s.easy.get();
  CURLM* multi = s.multi.get();
  GetTransfer transfer(sink, events);
  const std::string target = wireUrl(url);
  s.error[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  // The multi interface lets a stop request interrupt the wait for data at
  // once, from any thread, through curl_multi_wakeup.
  if (curl_multi_add_handle(multi, c) != CURLM_OK) throw platform::HttpError("Could not start a request to " + url);
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }  // an unfinished transfer's connection is closed
  } detach{multi, c};
  const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

  CURLcode result = CURLE_OK;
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
    mc = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    if (mc != CURLM_OK) throw platform::HttpError(std::string(curl_multi_strerror(mc)) + ": " + url);
  }

  if (transfer.error) std::rethrow_exception(transfer.error);
  if (transfer.status != 0 && !transfer.success()) {
    throw platform::HttpError("HTTP error " + std::to_string(transfer.status) + " from " + url);
  }
  if (result != CURLE_OK) {
    throw platform::HttpError(std::string(s.error[0] ? s.error : curl_easy_strerror(result)) + " (" + url + ")");
  }
  if (!transfer.bodyStarted) throw platform::HttpError("No reply from " + url);
  events.workEnd(platform::WorkMode::Read);
}

bool CurlHttpClient::checkConnection(const std::string& url) {
  Easy curl(curl_easy_init());
  if (!curl) return false;
  CURL* c = curl.get();
  const std::string target = wireUrl(url);
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);  // the connection only: nothing is sent
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return curl_easy_perform(c) == CURLE_OK;
}

}  // namespace native
