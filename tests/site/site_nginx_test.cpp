// The shipped nginx configuration, filled in and run on loopback in front of
// launcher-site: the update tree comes from disk, the configuration record and
// the news page through launcher-site, and nothing outside the site folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "http_probe.h"
#include "launcher/scramble.h"
#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/site_server.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using site_test::curlRequest;

constexpr char kNginx[] = "/usr/sbin/nginx";

// Reads the whole file as bytes. It is used both for the configuration template and for nginx's
// stderr when startup fails.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The next search starts after the inserted text, so a replacement that contains `from` is not
// replaced again. For example, "@A@" becoming "x@A@" gives one replacement, not an endless loop.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A port that was free a moment ago (nginx takes a port number, not port 0).
int freeLoopbackPort() { return testing_support::unusedLoopbackPort(); }

// A one-shot connect probe: true when something is listening on the loopback port. The socket is
// closed after every try.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// nginx in the foreground with everything it writes under `prefix`, stopped
// when destroyed.
class NginxProcess {
 public:
  // Writes an nginx.conf whose temp paths all sit under `prefix`, and pulls in the filled-in
  // server block through an include. When run as root, `user root root` stops the workers from
  // switching to nginx's default unprivileged user, which might not be able to read the temporary
  // site folder.
  NginxProcess(const fs::path& prefix, const std::string& serverBlock, int port) {
    fs::create_directories(prefix / "tmp");
    std::ofstream(prefix / "launcher-site.conf") << serverBlock;
    const auto p = prefix.string();
    std::ofstream(prefix / "nginx.conf")
        << "worker_processes 1;\n"
        << (::geteuid() == 0 ? "user root root;\n" : "")
        << "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " << p << "/tmp/body;\n"
           "  proxy_temp_path " << p << "/tmp/proxy;\n"
           "  fastcgi_temp_path " << p << "/tmp/fastcgi;\n"
           "  uwsgi_temp_path " << p << "/tmp/uwsgi;\n"
           "  scgi_temp_path " << p << "/tmp/scgi;\n"
           "  include " << p << "/launcher-site.conf;\n"
           "}\n";
    testing_support::ChildProcess::Options options;
    options.stderrFile = prefix / "nginx.err";
    // `-e stderr` sends nginx's early error log to nginx.err. `daemon off` keeps nginx in the
    // foreground, so the pid ChildProcess owns is the master, which ChildProcess signals when it
    // is destroyed; the pid file also stays under `prefix`.
    process_ = std::make_unique<testing_support::ChildProcess>(
        std::vector<std::string>{kNginx, "-p", p + "/", "-c", p + "/nginx.conf", "-e", "stderr", "-g",
                                 "daemon off; pid " + p + "/nginx.pid;"},
        options);
    // Ready when it accepts connections; given up after ten seconds or when it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each waitForExit call doubles as the 50 ms pause between connect probes and as the check
    // that nginx has not already exited, for example on a configuration error.
    while (!accepts(port)) {
      if (process_->waitForExit(std::chrono::milliseconds(50)) ||
          std::chrono::steady_clock::now() > deadline) {
        // When the constructor throws, the already built `process_` is destroyed, which stops
        // nginx before the exception leaves.
        throw std::runtime_error("nginx did not start: " + readFile(prefix / "nginx.err"));
      }
    }
  }

 private:
  // Destroyed with NginxProcess; ChildProcess's destructor then sends its default stop signal,
  // SIGTERM, with a bounded wait.
  std::unique_ptr<testing_support::ChildProcess> process_;
};

// Builds a site tree that holds the files meant to be served, plus files that must stay hidden: a
// secret file beside the site, a symlink leading out of it, an unlisted file and a temporary
// chunk. It then puts nginx, from the shipped template, in front of launcher-site.
class SiteNginx : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body, so no test runs without nginx.
    if (!fs::exists(kNginx)) GTEST_SKIP() << kNginx << " is not installed (scripts/setup.sh installs it)";
    // Sits beside site/, not inside it. ServesNothingElse looks for its SECRET marker in every
    // refused reply.
    temp_.write("outside.txt", "SECRET-OUTSIDE");
    // Written with a CRLF line end, while ServesTheSiteThroughNginx expects only
    // scramble(record_). So the reply must not carry that line end.
    temp_.write("site/launcher/config.txt", record_ + "\r\n");
    temp_.write("site/launcher/news.html", "<p>news</p>");
    temp_.write("site/Lista/Lista.rar", list_);
    temp_.write("site/Lista/Manifesto.txt", manifest_);
    temp_.write("site/Lista/Chaves.txt", keyChain_);
    temp_.write("site/Lista/Manifesto2.txt", manifest2_);
    temp_.write("site/Lista/Launcher.rar", "launcher build");
    temp_.write("site/Lista/Update/bin/game.exe.rar", update_);
    // The file name is UTF-8 on disk; the test asks for it percent-encoded.
    temp_.write("site/Lista/Update/a\xC3\xA7\xC3\xA3o.rar", "accented");
    temp_.write("site/Lista/Other.txt", "not served");
    temp_.write("site/Lista/Indices.txt", catalogue_);
    // chunk_ is 64 characters, so its directory is its first two, "ab", and the tests can spell
    // that directory out.
    temp_.write("site/Lista/Chunks/" + chunk_.substr(0, 2) + "/" + chunk_, "chunk");
    temp_.write("site/Lista/Index/" + chunk_.substr(0, 2) + "/" + chunk_ + ".idx", "index");
    temp_.write("site/Lista/Index/" + chunk_.substr(0, 2) + "/" + chunk_ + ".packed", "packed index");
    // A dot-prefixed temporary file next to a real chunk, which must be refused.
    temp_.write("site/Lista/Chunks/" + chunk_.substr(0, 2) + "/." + chunk_ + ".0.tmp", "temporary");
    // Going up from site/Lista/Update, three levels reach the temp root, so this link points at
    // outside.txt.
    fs::create_symlink("../../../outside.txt", temp_.path() / "site/Lista/Update/out.rar");

    // launcher-site must start first, because its hostPort() fills @UPSTREAM@ in the template.
    site_ = std::make_unique<testing_support::SiteServer>(temp_.path() / "site");
    port_ = freeLoopbackPort();
    auto conf = readFile(LAUNCHER_SITE_NGINX_TEMPLATE);
    replaceAll(conf, "@LISTEN@", "127.0.0.1:" + std::to_string(port_));
    replaceAll(conf, "@SITE_DIR@", (temp_.path() / "site").string());
    replaceAll(conf, "@UPSTREAM@", site_->hostPort());
    // nginx's files go under nginx/, a sibling of site/, so they are outside the served tree.
    nginx_ = std::make_unique<NginxProcess>(temp_.path() / "nginx", conf, port_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  const std::string record_ = "game.exe|Jogo|10.0.0.1|44405|shop|x|S|N|F|0A1B2C3D";
  const std::string list_ = "1000000|01234567,bin\\game.exe.rar\r\n";
  const std::string manifest_ = "launcher-manifest 1\nversion 7\n";
  const std::string keyChain_ = "launcher-key-rotation 1\nsequence 1\n";
  const std::string manifest2_ = "launcher-manifest 2\nkey 00\n";
  // 1,000,000 NUL bytes plus "end", so the check covers a large binary body right to its last
  // byte.
  const std::string update_ = std::string(1000000, '\0') + "end";
  const std::string catalogue_ = "launcher-index-catalogue 1\n";
  const std::string chunk_ = "ab" + std::string(62, '0');
  // Destroyed in reverse: nginx, then launcher-site, then the folder.
  testing_support::TempFolder temp_;
  std::unique_ptr<testing_support::SiteServer> site_;
  std::unique_ptr<NginxProcess> nginx_;
  int port_ = 0;
};

// Every case, GETs included, sends the form body a=b. The POST to launcher.php must come back as
// scramble(record_), and meio.php as news.html.
TEST_F(SiteNginx, ServesTheSiteThroughNginx) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/Lista/Lista.rar", list_},
      {"GET", "/Lista/Manifesto.txt", manifest_},
      {"GET", "/Lista/Chaves.txt", keyChain_},
      {"GET", "/Lista/Manifesto2.txt", manifest2_},
      {"GET", "/Lista/Launcher.rar", "launcher build"},
      {"GET", "/Lista/Update/bin/game.exe.rar", update_},
      {"GET", "/Lista/Update/a%C3%A7%C3%A3o.rar", "accented"},
      {"POST", "/launcher/launcher.php", launcher::scramble(record_)},
      {"GET", "/launcher/meio.php", "<p>news</p>"},
      {"GET", "/Lista/Indices.txt", catalogue_},
      {"GET", "/Lista/Chunks/ab/" + chunk_, "chunk"},
      {"GET", "/Lista/Index/ab/" + chunk_ + ".idx", "index"},
      {"GET", "/Lista/Index/ab/" + chunk_ + ".packed", "packed index"},
  };
  for (const auto& c : cases) {
    const auto reply = curlRequest(url(c.path), c.method, "a=b",
                                   {"Content-Type: application/x-www-form-urlencoded"});
    EXPECT_EQ(reply.status, 200) << c.path;
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch on the megabyte body prints only its size.
    EXPECT_TRUE(reply.body == c.body) << c.path << " gave " << reply.body.size() << " bytes";
  }
}

// What changes with every publish is never cached; what is named by its hash
// is cached for a year.
TEST_F(SiteNginx, TellsCachesWhatTheyMayKeep) {
  // Files that change with each publish must not be cached, while hash-named chunks and indexes
  // get a one-year immutable lifetime.
  struct Case {
    std::string path;
    const char* cacheControl;
  } cases[] = {
      {"/Lista/Lista.rar", "no-cache, no-store, must-revalidate"},
      {"/Lista/Manifesto.txt", "no-cache, no-store, must-revalidate"},
      {"/Lista/Chaves.txt", "no-cache, no-store, must-revalidate"},
      {"/Lista/Manifesto2.txt", "no-cache, no-store, must-revalidate"},
      {"/Lista/Launcher.rar", "no-cache, no-store, must-revalidate"},
      {"/Lista/Indices.txt", "no-cache, no-store, must-revalidate"},
      {"/Lista/Chunks/ab/" + chunk_, "public, max-age=31536000, immutable"},
      {"/Lista/Index/ab/" + chunk_ + ".idx", "public, max-age=31536000, immutable"},
      {"/Lista/Index/ab/" + chunk_ + ".packed", "public, max-age=31536000, immutable"},
  };
  for (const auto& c : cases) {
    const auto reply = curlRequest(url(c.path));
    EXPECT_EQ(reply.status, 200) << c.path;
    // A plain substring search in the raw headers, so the header name and value must match exactly
    // as written here.
    EXPECT_NE(reply.headers.find(std::string("Cache-Control: ") + c.cacheControl), std::string::npos)
        << c.path << ":\n" << reply.headers;
  }
}

// Each path must get a 4xx status, and no reply body may contain outside.txt's marker or the name
// a listing of Update/bin/ would show.
TEST_F(SiteNginx, ServesNothingElse) {
  const std::string paths[] = {
      "/Lista/Update/out.rar",  // a link that leads out
      "/Lista/Update/",         // no listing
      "/Lista/Update/bin/",
      "/Lista/Other.txt",
      "/Lista/../launcher/config.txt",
      "/Lista/Update/%2e%2e/%2e%2e/launcher/config.txt",
      "/Lista/Update/..%2f..%2f..%2foutside.txt",
      "/launcher/config.txt",
      "/launcher/news.html",
      "/outside.txt",
      "/Lista/Chunks/ab/",
      "/Lista/Chunks/ab/." + chunk_ + ".0.tmp",
      "/Lista/Chunks/ab/" + chunk_.substr(1),
      "/Lista/Index/ab/" + chunk_,
  };
  for (const auto& path : paths) {
    const auto reply = curlRequest(url(path));
    EXPECT_GE(reply.status, 400) << path;
    EXPECT_LT(reply.status, 500) << path;
    EXPECT_EQ(reply.body.find("SECRET"), std::string::npos) << path;
    EXPECT_EQ(reply.body.find("game.exe.rar"), std::string::npos) << path;
  }
}

}  // namespace
