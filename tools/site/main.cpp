// launcher-site: serves one site folder over HTTP as the game's site, for the
// launcher and the operator's tests.
//
//   launcher-site --root SITE_DIR [--listen HOST:PORT]
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "request_log.h"
#include "signal_watcher.h"
#include "site_http_server.h"

namespace {

struct ListenAddress {
  std::string host;  // as given to the socket ("::1")
  int port = 0;
};

// "HOST:PORT", or "[IPV6]:PORT".
std::optional<ListenAddress> parseListenAddress(const std::string& text) {
  // The last colon splits host from port, so an IPv6 host keeps its own colons: "[::1]:8080" gives
  // host "[::1]" and port "8080". A colon at index 0 means an empty host and is refused.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Five digits at most keeps stoi from overflowing. "99999" passes this check and is refused by
  // the range test below. "0" is allowed and asks bind for a free port.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int number = std::stoi(port);
  if (number > 65535) return std::nullopt;
  return ListenAddress{host, number};
}

std::string urlHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Serves a game site folder over HTTP: configuration, news, update list and files."};
  std::string root;
  std::string listen = "127.0.0.1:8080";
  site::SiteSettings settings;
  // The option works in seconds but the limit is kept in milliseconds: the default 30000 ms shows
  // as 30 seconds.
  double requestSeconds = static_cast<double>(settings.limits.requestTimeout.count()) / 1000.0;
  app.add_option("--root", root, "The site folder")->required()->check(CLI::ExistingDirectory);
  app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 takes a free port")
      ->capture_default_str();
  app.add_option("--workers", settings.workers, "Connections served at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 4096));
  app.add_option("--request-timeout", requestSeconds,
                 "Seconds a client has to send a request's line and headers")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 3600.0));
  CLI11_PARSE(app, argc, argv);

  const auto address = parseListenAddress(listen);
  if (!address) {
    std::cerr << "launcher-site: --listen wants HOST:PORT, not \"" << listen << "\"\n";
    return 2;
  }
  settings.root = std::filesystem::absolute(root);
  // Converting back truncates toward zero: 0.1 becomes 100 ms and 2.5 becomes 2500 ms. The
  // option's range check keeps this at 100 ms or more.
  settings.limits.requestTimeout =
      std::chrono::milliseconds(static_cast<long long>(requestSeconds * 1000.0));

  site::RequestLog log(stderr);
  site::SiteHttpServer server(settings, log);
  // Before any other thread starts, so that every thread keeps the signals blocked.
  site::SignalWatcher signals([&server](int) { server.shutDown(); });

  const int port = server.bindListening(address->host, address->port);
  // When a signal has already called shutDown, that call closed the socket, so a failed bind is
  // the expected result and the exit status is 0, not an error.
  if (port <= 0) {
    if (server.shuttingDown()) return 0;
    std::cerr << "launcher-site: cannot listen on " << listen << "\n";
    return 1;
  }
  // Printed only after binding, so with port 0 the line shows the port actually taken. std::endl
  // flushes it so a process reading standard output sees it at once.
  std::cout << "listening on http://" << urlHost(address->host) << ":" << port << std::endl;

  // The short-circuit skips listen_after_bind if a signal came after binding. After shutDown stops
  // listening, shuttingDown() is true, so the check below turns that return into a clean exit.
  const bool listened = server.shuttingDown() || server.listen_after_bind();
  if (server.shuttingDown()) return 0;
  if (!listened) {
    std::cerr << "launcher-site: the listening socket failed\n";
    return 1;
  }
  return 0;
}
