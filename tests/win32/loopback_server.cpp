#include "loopback_server.h"

#include <stdexcept>

namespace testing_support {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Sends on a non-blocking socket, waiting at most kSendLimitMs for room each
// time: a blocking send to a peer that has gone away can wait for ever under
// Wine, and would hold every later connection with it.
constexpr long kSendLimitMs = 10000;

bool sendAll(SOCKET s, std::string_view data) {
  while (!data.empty()) {
    const int chunk = static_cast<int>(data.size() < 65536 ? data.size() : 65536);
    const int n = send(s, data.data(), chunk, 0);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{kSendLimitMs / 1000, (kSendLimitMs % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &limit) <= 0 || FD_ISSET(s, &failed)) return false;
  }
  return true;
}

SeenRequest parseHead(std::string_view head) {
  SeenRequest request;
  std::size_t at = head.find("\r\n");
  request.requestLine = std::string(head.substr(0, at));
  const std::size_t space1 = request.requestLine.find(' ');
  const std::size_t space2 = request.requestLine.find(' ', space1 + 1);
  if (space1 != std::string::npos) request.target = request.requestLine.substr(space1 + 1, space2 - space1 - 1);
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    at = next;
  }
  return request;
}

}  // namespace

std::vector<std::string> SeenRequest::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (lower(n) == lower(name)) out.push_back(v);
  }
  return out;
}

std::string httpReply(int status, std::string_view body, std::string_view extraHeaders, bool withLength) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  reply += extraHeaders;
  if (withLength) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  reply += "Connection: close\r\n\r\n";
  reply += body;
  return reply;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("WSAStartup failed");
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int size = sizeof address;
  if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, SOMAXCONN) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the loopback server could not listen");
  }
  port_ = ntohs(address.sin_port);
  acceptReady_ = WSACreateEvent();
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  released_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WSAEventSelect(listener_, acceptReady_, FD_ACCEPT);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  SetEvent(stop_);
  thread_.join();
  closesocket(listener_);
  WSACloseEvent(acceptReady_);
  CloseHandle(stop_);
  CloseHandle(released_);
  WSACleanup();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<SeenRequest> LoopbackServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackServer::release() { SetEvent(released_); }

bool LoopbackServer::releasedInTime() {
  std::lock_guard lock(mutex_);
  return !heldTooLong_;
}

void LoopbackServer::serve() {
  HANDLE waits[] = {acceptReady_, stop_};
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(listener_, acceptReady_, &events);
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) break;
      answer(client);
      if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
    }
  }
}

void LoopbackServer::answer(SOCKET client) {
  // Accepted sockets inherit the listener's event selection; this one blocks
  // while the request is read, with a bound on each read.
  WSAEventSelect(client, nullptr, 0);
  u_long blocking = 0;
  ioctlsocket(client, static_cast<long>(FIONBIO), &blocking);
  const DWORD readLimitMs = 10000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&readLimitMs), sizeof readLimitMs);

  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {  // a connection without a request (a reachability test)
    closesocket(client);
    return;
  }
  const SeenRequest request = parseHead(std::string_view(head).substr(0, end + 2));
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  arrived_.notify_all();

  const Reply reply = handler_(request);
  u_long nonBlocking = 1;
  ioctlsocket(client, static_cast<long>(FIONBIO), &nonBlocking);
  if (sendAll(client, reply.first) && reply.hold) {
    HANDLE waits[] = {released_, stop_};
    const auto limit = static_cast<DWORD>(std::chrono::milliseconds(kHoldLimit).count());
    if (WaitForMultipleObjects(2, waits, FALSE, limit) == WAIT_TIMEOUT) {
      std::lock_guard lock(mutex_);
      heldTooLong_ = true;
    }
    sendAll(client, reply.afterRelease);
  }
  shutdown(client, SD_SEND);
  closesocket(client);
}

}  // namespace testing_support
