// The server's listening socket, before it accepts anything.
#include "site_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/temp_folder.h"

namespace {

// A client opening many connections at once (a launcher's parallel transfers
// behind a relay) has every one of them established, even before the server
// accepts the first: none is dropped to be tried again a second later.
TEST(SiteHttpServer, ABurstOfConnectionsAllWaitToBeAccepted) {
  testing_support::TempFolder folder;
  site::RequestLog log(stderr);
  site::SiteHttpServer server(site::SiteSettings{folder.path(), {}, 4}, log);
  const int port = server.bindListening("127.0.0.1", 0);
  ASSERT_GT(port, 0);

  constexpr int kConnections = 32;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> pending;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    pending.push_back({fd, POLLOUT, 0});
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // An established connection becomes writable; a dropped one stays pending.
  int established = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pending.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(pending.data(), pending.size(), static_cast<int>(left.count())) <= 0) break;
    std::erase_if(pending, [&established](const pollfd& p) {
      if ((p.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return false;
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) ++established;
      ::close(p.fd);
      return true;
    });
  }
  for (const auto& p : pending) ::close(p.fd);
  EXPECT_EQ(established, kConnections);
  server.shutDown();
}

}  // namespace
