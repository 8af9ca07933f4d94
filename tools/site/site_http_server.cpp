// The game's site over HTTP: routes, request checks, connection handling.
#include "site_http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "byte_range.h"
#include "delta/delta_update.h"
#include "launcher/config_record.h"
#include "launcher/scramble.h"
#include "launcher/site_paths.h"
#include "path_confinement.h"
#include "site_layout.h"
#include "url_path.h"
#include "worker_pool.h"

namespace site {

namespace {

using httplib::Request;
using httplib::Response;

// One request and reply on a connection. httplib calls the post-routing
// handler and the logger on the thread that serves the connection but gives
// them no way to reach it; the worker's current exchange is that way.
struct Exchange {
  ConnectionStream* stream = nullptr;
  int status = 0;
  bool closeAfter = false;
};
thread_local Exchange* tCurrentExchange = nullptr;

constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;

// The name the Range header reaches httplib under (ConnectionStream renames
// it). httplib's own range handling answers 416 for any Range value it cannot
// parse before the server sees the request, writes a wrong Content-Range for a
// range past the end and answers several ranges with multipart replies; the
// file route answers the header itself (byte_range.h). A client sending this
// name itself only asks for a range as with Range.
constexpr char kRangeField[] = "Launcher-Site-Range";

// A regular expression that matches exactly `path`.
std::string exactPattern(std::string_view path) {
  std::string pattern;
  for (char c : path) {
    if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

void setError(Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_content(std::string(message) + "\n", "text/plain");
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool wantsClose(const Request& req) {
  const auto connection = req.get_header_value("Connection");
  if (::strcasecmp(connection.c_str(), "close") == 0) return true;
  return req.version == "HTTP/1.0" && ::strcasecmp(connection.c_str(), "keep-alive") != 0;
}

// Runs after the head is read, before routing.
void prepareRequest(Request& req) {
  // Never filled (httplib does not see a Range header): the file route answers
  // ranges, and httplib must not cut or wrap its replies.
  req.ranges.clear();
  // A request with neither header has no body; without this httplib would read
  // a POST's body until the client closes the connection.
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
    req.set_header("Content-Length", "0");
  }
}

// Refuses request bodies that are malformed, ambiguous or too large before
// anything reads them.
httplib::Server::HandlerResponse checkBody(const Request& req, Response& res,
                                           std::size_t maxBodyBytes) {
  using Verdict = httplib::Server::HandlerResponse;
  const bool chunked = req.has_header("Transfer-Encoding");
  if (chunked && (req.has_header("Content-Length") ||
                  ::strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") != 0)) {
    setError(res, 400, "unsupported Transfer-Encoding");
    return Verdict::Handled;
  }
  std::size_t length = 0;
  if (!chunked) {
    const auto value = req.get_header_value("Content-Length");
    if (req.get_header_value_count("Content-Length") != 1 || !allDigits(value)) {
      setError(res, 400, "bad Content-Length");
      return Verdict::Handled;
    }
    length = value.size() > 18 ? SIZE_MAX : std::stoull(value);
  }
  if (length > maxBodyBytes) {
    setError(res, 413, "request body too large");
    return Verdict::Handled;
  }
  if ((req.method == "GET" || req.method == "HEAD") && (chunked || length > 0)) {
    setError(res, 400, "a GET takes no body");
    return Verdict::Handled;
  }
  return Verdict::Unhandled;
}

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A file being sent: read from disk piece by piece as the client takes it.
struct FileTransfer {
  explicit FileTransfer(int fd) : file(fd), buffer(64 * 1024) {}
  FileHandle file;
  std::vector<char> buffer;
};

bool readSmallFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* content,
                   std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot be opened";
    return false;
  }
  content->resize(maxBytes + 1);
  in.read(content->data(), static_cast<std::streamsize>(content->size()));
  if (in.bad()) {
    *err = "cannot be read";
    return false;
  }
  content->resize(static_cast<std::size_t>(in.gcount()));
  if (content->size() > maxBytes) {
    *err = "is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

SiteHttpServer::SiteHttpServer(SiteSettings settings, RequestLog& log)
    : settings_(std::move(settings)), log_(log) {
  const auto& limits = settings_.limits;
  new_task_queue = [this] {
    return new WorkerPool(settings_.workers,
                          [this](const std::string& what) { log_.note("worker: " + what); });
  };
  // httplib's default also sets SO_REUSEPORT, which would let a second server
  // share the port and take part of the requests: a taken port must fail.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  set_payload_max_length(limits.maxBodyBytes);
  // For the Keep-Alive header httplib writes; the connection loop below applies them.
  set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(limits.idleTimeout.count() / 1000)));
  set_keep_alive_max_count(limits.maxRequestsPerConnection);

  set_pre_routing_handler([this](const Request& req, Response& res) {
    return checkBody(req, res, settings_.limits.maxBodyBytes);
  });
  set_post_routing_handler([](const Request& req, Response& res) {
    const bool closing = res.status >= 400 || wantsClose(req) || res.has_header("Connection");
    if (!closing) return;
    // After an error nothing more is read from the connection: what follows
    // the failed request cannot be trusted to start a new one.
    res.headers.erase("Keep-Alive");
    res.headers.erase("Connection");
    res.set_header("Connection", "close");
    if (tCurrentExchange) tCurrentExchange->closeAfter = true;
  });
  set_logger([this](const Request& req, const Response& res) {
    std::uint64_t sent = 0;
    if (tCurrentExchange) {
      tCurrentExchange->status = res.status;
      sent = tCurrentExchange->stream->bytesWritten();
    }
    log_.request(req.method, req.target, res.status, sent, req.get_header_value(kRangeField));
  });
  set_exception_handler([this](const Request& req, Response& res, std::exception_ptr error) {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log_.note("error while serving " + req.target + ": " + what);
    setError(res, 500, "internal error");
  });

  Post(exactPattern(launcher::site::kConfigPath),
       [this](const Request& req, Response& res) { serveConfiguration(req, res); });
  Get(exactPattern(launcher::site::kNewsPath),
      [this](const Request& req, Response& res) { serveNews(req, res); });
  Get(exactPattern(launcher::site::kListFolder) + "[\\s\\S]*",
      [this](const Request& req, Response& res) { serveListTree(req, res); });
}

int SiteHttpServer::bindListening(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return -1;
  // Listening again on a listening socket only changes its queue.
  if (const auto listening = svr_sock_.load(); listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
  return bound;
}

void SiteHttpServer::shutDown() {
  stopping_ = true;
  // Closes the listening socket even before listening has started (httplib's
  // stop() does nothing then, and the server would go on to listen).
  const auto listening = svr_sock_.exchange(INVALID_SOCKET);
  if (listening != INVALID_SOCKET) {
    ::shutdown(listening, SHUT_RDWR);
    ::close(listening);
  }
  std::lock_guard lock(connectionsMutex_);
  for (const auto connection : connections_) ::shutdown(connection, SHUT_RDWR);
}

bool SiteHttpServer::process_and_close_socket(socket_t sock) {
  if (!openConnection(sock)) {
    ::close(sock);
    return false;
  }
  // Closes the connection however serving it ends, exceptions included.
  struct Closer {
    SiteHttpServer& server;
    socket_t sock;
    ConnectionStream& stream;
    bool linger = false;
    ~Closer() {
      tCurrentExchange = nullptr;
      if (linger && !server.stopping_) stream.lingerBeforeClose();
      server.closeConnection(sock);
    }
  };
  // A reply goes out as its head and then its body, in separate writes: with
  // Nagle's algorithm the body waits for the client to acknowledge the head,
  // which a client that delays its acknowledgements (WinHTTP under Wine does)
  // turns into some 40 ms per request on a kept-alive connection.
  int noDelay = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  ConnectionStream stream(sock, settings_.limits);
  stream.renameHeaderField("Range", kRangeField);
  Closer closer{*this, sock, stream};

  const auto maxRequests = settings_.limits.maxRequestsPerConnection;
  for (std::size_t served = 0; served < maxRequests && !stopping_; ++served) {
    if (!stream.waitForRequest()) break;
    stream.beginRequest();
    Exchange exchange{&stream};
    tCurrentExchange = &exchange;
    bool connectionClosed = false;
    const bool replied = process_request(stream, served + 1 == maxRequests, connectionClosed,
                                         [](Request& req) { prepareRequest(req); });
    tCurrentExchange = nullptr;
    if (exchange.status >= 400) closer.linger = true;
    if (!replied || connectionClosed || exchange.closeAfter) break;
  }
  return true;
}

bool SiteHttpServer::openConnection(socket_t sock) {
  std::lock_guard lock(connectionsMutex_);
  if (stopping_) return false;
  connections_.insert(sock);
  return true;
}

void SiteHttpServer::closeConnection(socket_t sock) {
  {
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

void SiteHttpServer::serveConfiguration(const Request&, Response& res) {
  const auto file = lookUpSiteFile(settings_.root, kConfigFile);
  std::string text;
  std::string err = "is missing";
  std::optional<std::string> record;
  if (file.lookup == Lookup::Found && readSmallFile(file.path, kMaxConfigFileBytes, &text, &err)) {
    record = launcher::configRecordFromFileText(text);
    if (!record) err = "holds a character that code page 1252 cannot carry";
  }
  if (!record) {
    log_.note((settings_.root / kConfigFile).string() + " " + err);
    setError(res, 500, "the site's configuration is not available");
    return;
  }
  // Exactly the scrambled record: the launcher takes the whole body as the
  // record, so nothing (not even a line break) may follow it.
  res.set_content(launcher::scramble(*record), "application/octet-stream");
}

void SiteHttpServer::serveNews(const Request& req, Response& res) {
  serveFile(req, kNewsFile, "text/html", res);
}

void SiteHttpServer::serveListTree(const Request& req, Response& res) {
  // The raw target, not httplib's decoded path: decoding here is strict and
  // happens exactly once.
  const std::string_view target = req.target;
  const auto decoded = decodeTargetPath(target.substr(0, target.find('?')));
  const std::string_view listFolder = launcher::site::kListFolder;
  if (!decoded || !decoded->starts_with(listFolder)) {
    setError(res, 400, "bad path");
    return;
  }
  const auto inList = std::string_view(*decoded).substr(listFolder.size());
  // The list, its manifests and key chain, the launcher build, the update
  // files and the chunk store.
  if (inList != launcher::site::kListName && inList != launcher::site::kManifestName &&
      inList != launcher::site::kManifest2Name && inList != launcher::site::kKeyChainName &&
      inList != launcher::site::kLauncherBuildName &&
      !inList.starts_with(launcher::site::kUpdateFolder) && inList != delta::kIndexCatalogueName &&
      !inList.starts_with(delta::kIndexFolder) && !inList.starts_with(delta::kChunkFolder)) {
    setError(res, 404, "not found");
    return;
  }
  serveFile(req, fileNameToUtf8(std::string(kListTree) + "/" + std::string(inList)),
            "application/octet-stream", res);
}

void SiteHttpServer::serveFile(const Request& req, std::string_view relative, const char* contentType,
                               Response& res) {
  const auto found = lookUpSiteFile(settings_.root, relative);
  if (found.lookup == Lookup::Refused) return setError(res, 400, "bad path");
  if (found.lookup == Lookup::NotFound) return setError(res, 404, "not found");

  auto transfer = std::make_shared<FileTransfer>(
      ::open(found.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  if (transfer->file.fd() < 0 || ::fstat(transfer->file.fd(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return setError(res, 404, "not found");
  }
  res.set_header("Accept-Ranges", "bytes");
  const auto size = static_cast<std::uint64_t>(status.st_size);

  // Ranges are for GET only (a HEAD, like any other method, ignores them). The
  // site sends no validators, so an If-Range can never match: the whole file.
  RangeAnswer range;
  if (req.method == "GET" && !req.has_header("If-Range") && req.get_header_value_count(kRangeField) == 1) {
    range = answerRange(req.get_header_value(kRangeField), size);
  }
  if (range.kind == RangeAnswer::Kind::NotSatisfiable) {
    setError(res, 416, "range not satisfiable");
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  std::uint64_t offset = 0;
  std::uint64_t length = size;
  if (range.kind == RangeAnswer::Kind::Part) {
    offset = range.first;
    length = range.length;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                        std::to_string(offset + length - 1) + "/" + std::to_string(size));
  }
  if (length == 0) {
    // httplib's content provider needs a length above zero.
    res.set_content("", contentType);
    return;
  }
  res.set_content_provider(
      static_cast<std::size_t>(length), contentType,
      [transfer, offset](std::size_t at, std::size_t want, httplib::DataSink& sink) {
        const auto piece = std::min(want, transfer->buffer.size());
        const auto got = ::pread(transfer->file.fd(), transfer->buffer.data(), piece,
                                 static_cast<off_t>(offset + at));
        // A file that shrank or failed while being sent cannot fill the length
        // announced: the transfer ends and the connection with it.
        if (got <= 0) return false;
        return sink.write(transfer->buffer.data(), static_cast<std::size_t>(got));
      });
}

}  // namespace site
