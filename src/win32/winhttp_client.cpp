#include "win32/winhttp_client.h"

#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "win32/message_pump.h"
#include "win32/site_reachability.h"
#include "win32/system_proxy.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kUserAgent[] = L"Mozilla/3.0 (compatible; Launcher HTTP client)";
constexpr wchar_t kGetHeaders[] = L"Accept: text/html, */*\r\nContent-Type: text/html\r\n";
constexpr DWORD kReadBlock = 256 * 1024;  // the most one read takes
// Blocks received but not yet written by the calling thread; the helper waits
// beyond this, so memory does not grow with the file's size.
constexpr std::size_t kQueuedBytesLimit = 4 * kReadBlock;
// How often a waiting transfer looks whether it is to stop.
constexpr DWORD kStopLookMs = 20;

struct InternetDeleter {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

struct HandleDeleter {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

std::string errorText(DWORD code) {
  // WinHTTP's own codes have their texts in winhttp.dll.
  wchar_t* wide = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                                 : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&wide),
                                 0, nullptr);
  std::string text = n > 0 && wide != nullptr ? narrow(std::wstring_view(wide, n)) : std::string();
  if (wide != nullptr) LocalFree(wide);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

// Whether a failed call may well go through when the request is made again:
// the connection refused, reset or closed early, or a time-out.
bool passingFailure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_RESEND_REQUEST:
      return true;
    default:
      return false;
  }
}

// WSAETIMEDOUT: Wine reports a receive time-out by the socket's code, where
// Windows says ERROR_WINHTTP_TIMEOUT.
constexpr DWORD kSocketTimedOut = 10060;

[[noreturn]] void fail(const std::string& what, const std::string& url) {
  DWORD code = GetLastError();
  if (code == kSocketTimedOut) code = ERROR_WINHTTP_TIMEOUT;
  throw platform::HttpError(what + " " + url + ": " + errorText(code), passingFailure(code));
}

[[noreturn]] void cancelled(const std::string& url) { throw platform::HttpError("Request cancelled: " + url); }

struct UrlParts {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query, as the caller wrote it
  bool secure = false;
};

UrlParts crackUrl(const std::string& url) {
  const std::wstring wideUrl = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  // No ICU_DECODE: escapes stay as they are.
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) fail("Invalid address", url);
  UrlParts out;
  out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  out.port = parts.nPort;
  out.path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
             std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.path.empty()) out.path = L"/";
  out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return out;
}

std::string formEncode(const platform::FormFields& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string body;
  auto encode = [&body](const std::string& s) {
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        body += static_cast<char>(c);
      } else {
        body += '%';
        body += kHex[c >> 4];
        body += kHex[c & 0xF];
      }
    }
  };
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    encode(name);
    body += '=';
    encode(value);
  }
  return body;
}

DWORD statusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status;
}

// The announced body length; 0 when there is none (or it is not a number).
std::int64_t contentLengthOf(HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  std::int64_t length = 0;
  const std::size_t n = size / sizeof(wchar_t);
  if (n == 0 || n > 18) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return 0;
    length = length * 10 + (text[i] - L'0');
  }
  return length;
}

// The first byte of the reply's Content-Range ("bytes A-B/T"), -1 when it has none.
std::int64_t rangeStartOf(HINTERNET request) {
  wchar_t text[96];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return -1;
  }
  std::wstring_view value(text, size / sizeof(wchar_t));
  while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
  if (value.substr(0, 6) != L"bytes ") return -1;
  value.remove_prefix(6);
  const std::size_t dash = value.find(L'-');
  if (dash == 0 || dash == std::wstring_view::npos || dash > 18) return -1;
  std::int64_t start = 0;
  for (const wchar_t c : value.substr(0, dash)) {
    if (c < L'0' || c > L'9') return -1;
    start = start * 10 + (c - L'0');
  }
  return start;
}

// The reply's Content-Type as sent, or nothing when it has none.
std::optional<std::string> contentTypeOf(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return narrow(value);
}

// Waits for the reply and for each block of it at most `receiveMs`; the system's
// defaults stand for the rest (resolving, connecting, sending).
bool setReceiveTimeouts(HINTERNET request, DWORD receiveMs) {
  return WinHttpSetTimeouts(request, 0, 60000, 30000, static_cast<int>(receiveMs)) &&
         WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs, sizeof receiveMs);
}

void post(const platform::ProxyChoice& proxy, const std::string& url, const std::string& body,
          platform::ResponseSink& reply, DWORD receiveMs) {
  const UrlParts target = crackUrl(url);
  // A session of its own for this one request: the configuration request is
  // its own client, apart from the GETs. WinHTTP keeps the session's cookies
  // and follows redirects by default.
  Internet session(openSession(kUserAgent, proxy));
  if (!session) fail("Could not start a request to", url);
  Internet connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
  if (!connection) fail("Could not connect to", url);
  // No accept types: no Accept header. The request line says HTTP/1.0.
  Internet request(WinHttpOpenRequest(connection.get(), L"POST", target.path.c_str(), L"HTTP/1.0",
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) fail("Could not open a request to", url);
  if (!setReceiveTimeouts(request.get(), receiveMs)) fail("Could not open a request to", url);
  const wchar_t* headers = L"Content-Type: application/x-www-form-urlencoded\r\n";
  if (!WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1L), const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
    fail("Could not send the request to", url);
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) fail("No reply from", url);
  const DWORD status = statusOf(request.get());
  if (status < 200 || status > 299) throw platform::statusError(static_cast<int>(status), url);
  for (;;) {
    char block[16384];
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), block, sizeof block, &got)) fail("The transfer broke off from", url);
    if (got == 0) break;
    reply.write(block, got);
  }
}

// Through a proxy a connection shows only that the proxy answers (and
// InternetCheckConnection connects straight to the site): the site is asked
// for its head the way the requests go, and the proxy's gateway errors mean
// that the site did not answer.
bool headAnswers(HINTERNET session, const std::string& url) {
  UrlParts target;
  try {
    target = crackUrl(url);
  } catch (const platform::HttpError&) {
    return false;
  }
  Internet connection(WinHttpConnect(session, target.host.c_str(), target.port, 0));
  if (!connection) return false;
  Internet request(WinHttpOpenRequest(connection.get(), L"HEAD", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return false;
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return false;
  }
  const DWORD status = statusOf(request.get());
  return status != 0 && status != 502 && status != 503 && status != 504;
}

// Runs `work` on a named helper thread while the calling thread waits for it,
// dispatching its window messages meanwhile when `pump`; returns its result
// or rethrows its error on the calling thread.
template <typename Work>
auto runAside(const wchar_t* name, bool pump, const MessageFilter& filter, Work work) -> decltype(work()) {
  Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) throw platform::HttpError("Could not start a request: " + errorText(GetLastError()));
  decltype(work()) result{};
  std::exception_ptr error;
  std::thread helper([&] {
    nameThisThread(name);
    try {
      result = work();
    } catch (...) {
      error = std::current_exception();  // rethrown on the calling thread
    }
    SetEvent(done.get());
  });
  if (pump) {
    waitPumpingMessages(done.get(), filter);
  } else {
    WaitForSingleObject(done.get(), INFINITE);
  }
  helper.join();
  if (error) std::rethrow_exception(error);
  return result;
}

// One GET between the calling thread, which raises the events and writes the
// sink, and its helper thread, which talks to WinHTTP. The helper queues what
// arrives; the calling thread takes it. Either side may end it early: the
// caller by cancelling (a stop, or an error of its sink), the helper by
// finishing.
class Transfer {
 public:
  struct Item {
    enum class Kind { Begin, Data, End } kind;
    std::int64_t length = 0;  // Begin: the announced length
    std::vector<char> data;   // Data: the block
    std::int64_t offset = 0;  // Begin: where the body starts in the resource
    std::optional<std::string> contentType = std::nullopt;  // Begin: the reply's Content-Type
  };

  struct Batch {
    std::deque<Item> items;
    bool finished = false;
    bool cancelled = false;
    std::exception_ptr error;
  };

  // `pumped`: the calling thread dispatches its messages while it waits, on
  // an event; other callers wait on a condition variable, which costs no
  // trip to the Wine server.
  explicit Transfer(bool pumped) : wake_(pumped ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr) {
    if (pumped && !wake_) throw platform::HttpError("Could not start a request: " + errorText(GetLastError()));
  }

  // Calling thread: waits until the helper wakes it, or at most `timeoutMs`.
  void await(const MessageFilter& filter, DWORD timeoutMs) {
    if (wake_) {
      waitPumpingMessages(wake_.get(), filter, timeoutMs);
      return;
    }
    std::unique_lock lock(mutex_);
    if (!woken_) arrived_.waitFor(lock, std::chrono::milliseconds(timeoutMs));
  }

  // Helper: takes charge of the request handle; closes it at once when the
  // transfer is already cancelled.
  void adopt(HINTERNET request) {
    std::lock_guard lock(mutex_);
    request_ = request;
    if (cancelled_) closeRequestLocked();
  }

  // Helper: the request handle for the next call; throws once cancelled.
  HINTERNET live(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (cancelled_ || request_ == nullptr) cancelled(url);
    return request_;
  }

  // Calling thread: whether the helper is short of leave to read.
  bool wantsLeave() {
    std::lock_guard lock(mutex_);
    return leave_ < kReadBlock && !finished_ && !cancelled_;
  }
  // Calling thread: lets the helper read `bytes` more.
  void grant(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    leave_ += bytes;
    room_.notifyAll();
  }
  // Helper: waits for leave to read; the most the next read may take, 0 once
  // the transfer was given up. A helper out of leave wakes the calling thread.
  std::size_t awaitLeave() {
    std::unique_lock lock(mutex_);
    if (leave_ == 0) wakeLocked();
    room_.wait(lock, [this] { return cancelled_ || leave_ > 0; });
    return cancelled_ ? 0 : leave_;
  }
  void spend(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    leave_ -= std::min(bytes, leave_);
  }

  // Helper: queues an item, waiting while the queue is full; false once the
  // calling thread has given the transfer up.
  bool push(Item item) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return cancelled_ || queuedBytes_ < kQueuedBytesLimit; });
    if (cancelled_) return false;
    queuedBytes_ += item.data.size();
    items_.push_back(std::move(item));
    // The calling thread looks at the queue every kStopLookMs anyway and
    // takes all of it at once: it is woken early only once a read's worth
    // is queued, and at the end, so that a small file costs it one wake-up
    // rather than one a block.
    if (queuedBytes_ >= kReadBlock) wakeLocked();
    return true;
  }

  void closeRequest() {
    std::lock_guard lock(mutex_);
    closeRequestLocked();
  }

  // Helper: the end, with the error that ended it, if any.
  void finish(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    closeRequestLocked();
    finished_ = true;
    error_ = std::move(error);
    wakeLocked();
  }

  // Calling thread: what arrived since the last call.
  Batch take() {
    std::lock_guard lock(mutex_);
    Batch batch;
    batch.items.swap(items_);
    queuedBytes_ = 0;
    woken_ = false;
    batch.finished = finished_;
    batch.cancelled = cancelled_;
    batch.error = error_;
    room_.notifyAll();
    return batch;
  }

  // Any thread: gives the transfer up. Closing the request handle makes a
  // pending WinHTTP call on the helper return at once with an error.
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    closeRequestLocked();
    room_.notifyAll();
    wakeLocked();
  }

 private:
  // Wakes the calling thread, once until it next takes what arrived: what
  // changes meanwhile is in that take.
  void wakeLocked() {
    if (woken_) return;
    woken_ = true;
    if (wake_) {
      SetEvent(wake_.get());
    } else {
      arrived_.notifyAll();
    }
  }

  void closeRequestLocked() {
    if (request_ != nullptr) WinHttpCloseHandle(request_);
    request_ = nullptr;
  }

  platform::Mutex mutex_;
  platform::Condition room_;     // the helper waits for room in the queue, or for leave
  platform::Condition arrived_;  // the calling thread waits for news (without wake_)
  std::deque<Item> items_;
  std::size_t queuedBytes_ = 0;
  bool woken_ = false;  // woken since its last take
  // Bytes the caller's sink let the helper read and it has not read yet.
  std::size_t leave_ = 0;
  bool cancelled_ = false;
  bool finished_ = false;
  std::exception_ptr error_;
  HINTERNET request_ = nullptr;
  Handle wake_;
};

// The helper's side of a GET: the request, its status, and the body block by block.
void fetch(Transfer& transfer, HINTERNET session, const std::string& url, std::int64_t from, DWORD receiveMs) {
  std::string sent = url;
  for (char& c : sent) {
    if (c == '\\') c = '/';
  }
  const UrlParts target = crackUrl(sent);
  Internet connection(WinHttpConnect(session, target.host.c_str(), target.port, 0));
  if (!connection) fail("Could not connect to", url);
  // The path goes out exactly as given: the caller has percent-encoded it.
  HINTERNET opened = WinHttpOpenRequest(
      connection.get(), L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY | (target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (opened == nullptr) fail("Could not open a request to", url);
  transfer.adopt(opened);
  // The request handle is closed before its connection's.
  struct CloseRequestFirst {
    Transfer& t;
    ~CloseRequestFirst() { t.closeRequest(); }
  } closeRequestFirst{transfer};

  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(transfer.live(url), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    fail("Could not open a request to", url);
  }
  // A slow site is waited for as long as its bytes keep coming; one that goes
  // quiet ends the request with ERROR_WINHTTP_TIMEOUT, a passing failure.
  if (!setReceiveTimeouts(transfer.live(url), receiveMs)) fail("Could not open a request to", url);
  std::wstring headers = kGetHeaders;
  if (from > 0) headers += L"Range: bytes=" + std::to_wstring(from) + L"-\r\n";
  if (!WinHttpSendRequest(transfer.live(url), headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0)) {
    fail("Could not send the request to", url);
  }
  if (!WinHttpReceiveResponse(transfer.live(url), nullptr)) fail("No reply from", url);
  // Any other status, a redirect included, is a failure, and its body is not read.
  const DWORD status = statusOf(transfer.live(url));
  if (status < 200 || status > 299) throw platform::statusError(static_cast<int>(status), url);
  // Without a range asked for, any 2xx is the body, as ever.
  std::int64_t offset = 0;
  if (status == 206 && from > 0) {
    if (rangeStartOf(transfer.live(url)) != from) {
      throw platform::HttpError("The reply from " + url + " is not the part asked for");
    }
    offset = from;
  }
  const std::int64_t announced = contentLengthOf(transfer.live(url));
  std::optional<std::string> type = contentTypeOf(transfer.live(url));
  if (!transfer.push({Transfer::Item::Kind::Begin, announced, {}, offset, std::move(type)})) return;
  std::int64_t received = 0;
  for (;;) {
    // Reading only what has arrived lets each block raise its event as soon as
    // it is there; a read of more would wait until the whole block is in.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(transfer.live(url), &available)) fail("The transfer broke off from", url);
    if (available == 0) break;
    // A sink that paces the transfer (a download budget) decides when more
    // may leave the network, not only when it is written.
    const std::size_t leave = transfer.awaitLeave();
    if (leave == 0) return;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>({available, kReadBlock, leave}));
    std::vector<char> block(wanted);
    DWORD got = 0;
    if (!WinHttpReadData(transfer.live(url), block.data(), wanted, &got)) fail("The transfer broke off from", url);
    if (got == 0) break;
    block.resize(got);
    transfer.spend(got);
    received += got;
    if (!transfer.push({Transfer::Item::Kind::Data, 0, std::move(block)})) return;
  }
  // A connection that ends early can look like the end of the body.
  if (announced > 0 && received < announced) {
    throw platform::HttpError("The transfer broke off from " + url + " after " + std::to_string(received) +
                                  " of " + std::to_string(announced) + " bytes",
                              true);
  }
  transfer.push({Transfer::Item::Kind::End, 0, {}});
}

}  // namespace

WinHttpClient::WinHttpClient(MessageFilter filter, std::chrono::milliseconds receiveTimeout)
    : proxy_(systemProxy()),
      session_(openSession(kUserAgent, proxy_), InternetDeleter{}),
      receiveTimeoutMs_(static_cast<DWORD>(receiveTimeout.count())),
      uiThread_(GetCurrentThreadId()),
      filter_(std::move(filter)) {}

WinHttpClient::~WinHttpClient() = default;

void WinHttpClient::postForm(const std::string& url, const platform::FormFields& fields,
                             platform::ResponseSink& reply) {
  const std::string body = formEncode(fields);
  runAside(L"configuration request", GetCurrentThreadId() == uiThread_, filter_, [&] {
    post(proxy_, url, body, reply, receiveTimeoutMs_);
    return true;
  });
}

void WinHttpClient::get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
                        std::stop_token stop, std::int64_t from) {
  if (stop.stop_requested()) cancelled(url);
  if (session_ == nullptr) throw platform::HttpError("Could not start a request to " + url);
  std::int64_t received = 0;
  // One work event for the blocks taken together: each one its handlers pass
  // on (a lock, a wake-up) has a cost under Wine, and a count a moment old
  // tells the player nothing.
  std::int64_t told = 0;
  const auto tell = [&] {
    if (received == told) return;
    told = received;
    events.work(platform::WorkMode::Read, received);
  };
  // What arrives, on the calling thread.
  const auto take = [&](Transfer::Item& item) {
    // A stop asked for by an event handler holds at once.
    if (stop.stop_requested()) cancelled(url);
    switch (item.kind) {
      case Transfer::Item::Kind::Begin:
        if (item.contentType) sink.contentType(*item.contentType);
        sink.start(item.offset);
        events.workBegin(platform::WorkMode::Read, item.length);
        break;
      case Transfer::Item::Kind::Data:
        sink.write(item.data.data(), item.data.size());
        received += static_cast<std::int64_t>(item.data.size());
        break;
      case Transfer::Item::Kind::End:
        tell();
        events.workEnd(platform::WorkMode::Read);
        break;
    }
  };
  // A helper thread waits for WinHTTP: a stop lets the caller go at once even
  // where closing the request does not break off a call in progress (Wine),
  // and the user-interface thread keeps its messages flowing meanwhile.
  const bool pump = GetCurrentThreadId() == uiThread_;
  auto transfer = std::make_shared<Transfer>(pump);
  getHelpers_.run([t = transfer, s = session_, u = url, from, quiet = receiveTimeoutMs_] {
    try {
      fetch(*t, s.get(), u, from, quiet);
      t->finish(nullptr);
    } catch (...) {
      t->finish(std::current_exception());  // the calling thread rethrows it
    }
  });
  // Left early (a stop, or an error of the caller's sink): the transfer is
  // given up, and its helper returns as soon as WinHTTP does. After the end,
  // giving up changes nothing.
  struct GiveUp {
    Transfer& t;
    ~GiveUp() { t.cancel(); }
  } giveUp{*transfer};
  // The stop is looked at between short waits, not through a stop callback:
  // with the Windows toolchain's library, a callback's destructor can wait for
  // ever for the callback when another thread is running it at that moment.
  for (;;) {
    if (stop.stop_requested()) cancelled(url);
    if (transfer->wantsLeave()) {
      const std::size_t leave = sink.admit(kReadBlock);
      if (leave == 0) cancelled(url);
      transfer->grant(leave);
    }
    transfer->await(filter_, kStopLookMs);
    Transfer::Batch batch = transfer->take();
    if (batch.cancelled) cancelled(url);
    for (Transfer::Item& item : batch.items) take(item);
    tell();
    if (batch.finished) {
      if (batch.error) std::rethrow_exception(batch.error);
      return;
    }
  }
}

void WinHttpClient::prepare(std::size_t transfers) { getHelpers_.prestart(transfers); }

bool WinHttpClient::checkConnection(const std::string& url) {
  // The test may wait for the system's connection time-out.
  return runAside(L"reachability test", GetCurrentThreadId() == uiThread_, filter_, [&] {
    if (proxy_.kind == platform::ProxyChoice::Kind::direct) return siteAnswers(url);
    return session_ != nullptr && headAnswers(session_.get(), url);
  });
}

}  // namespace win32
