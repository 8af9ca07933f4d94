// The game's site over HTTP: the configuration service, the news page, the
// update list and the update files of one site folder, on httplib's server
// with connections served under ConnectionStream's limits. A GET of a file may
// ask for one byte range of it (206, or 416 past its end); several ranges or a
// malformed Range header get the whole file.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "connection_stream.h"
#include "request_log.h"

namespace site {

struct SiteSettings {
  std::filesystem::path root;  // the site folder
  ConnectionLimits limits;
  std::size_t workers = 64;    // connections served at once
};

class SiteHttpServer final : public httplib::Server {
 public:
  SiteHttpServer(SiteSettings settings, RequestLog& log);

  // Binds to HOST:PORT (port 0: one the system picks) and returns the port,
  // or -1. As many connections as the system allows may then wait to be
  // accepted: in httplib's queue of 5, a client opening several at once would
  // have the rest dropped, each tried again only a second later.
  int bindListening(const std::string& host, int port);

  // Stops accepting connections and ends the open ones (a transfer in progress
  // is cut). Safe from any thread at any time, also before listening starts.
  void shutDown();
  bool shuttingDown() const { return stopping_; }

 private:
  bool process_and_close_socket(socket_t sock) override;

  void serveConfiguration(const httplib::Request& req, httplib::Response& res);
  void serveNews(const httplib::Request& req, httplib::Response& res);
  void serveListTree(const httplib::Request& req, httplib::Response& res);
  void serveFile(const httplib::Request& req, std::string_view relative, const char* contentType,
                 httplib::Response& res);

  bool openConnection(socket_t sock);
  void closeConnection(socket_t sock);

  SiteSettings settings_;
  RequestLog& log_;
  std::atomic<bool> stopping_{false};
  std::mutex connectionsMutex_;
  std::set<socket_t> connections_;
};

}  // namespace site
