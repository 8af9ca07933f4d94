// launcher-tool update and the machine around it: the proxy the environment
// names, and a client folder on a disk too small for the update.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <algorithm>
#include <vector>

#include "file_contents.h"
#include "support/recording_proxy.h"
#include "support/site_server.h"
#include "support/temp_folder.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::readFile;
using testing_support::writeFile;

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets the proxy variables a case names and clears the others, for as long as
// it lives; the tool started meanwhile inherits them.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kProxyVariables) {
      if (const char* old = std::getenv(name)) saved_[name] = old;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files[fs::relative(item.path(), folder).generic_string()] = readFile(item.path());
  }
  return files;
}

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::size_t countLines(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

constexpr char kRecord[] = "game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n";

// A site publishing `files`, served by launcher-site on loopback.
struct PublishedSite {
  TempFolder root;
  std::optional<testing_support::SiteServer> server;

  explicit PublishedSite(const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) writeFile(root.path() / "source" / name, content);
    const auto run = runTool({"publish", (root.path() / "source").string(), (root.path() / "site").string()});
    if (run.exitCode != 0) throw std::runtime_error("publish failed: " + run.err);
    writeFile(root.path() / "site" / "launcher" / "config.txt", kRecord);
    testing_support::SiteServer::Options options;
    options.stderrFile = root.path() / "site.log";
    server.emplace(root.path() / "site", options);
  }
  // The site's request log, complete once the server has ended.
  std::string log() {
    server.reset();
    return readFile(root.path() / "site.log");
  }
};

TEST(UpdateThroughProxy, TheEnvironmentsProxyCarriesEveryRequestOrNone) {
  const std::map<std::string, std::string> files = {{"a.txt", "alpha\r\n"}, {"sub/b.bin", noise(70000, 1)}};
  // Each case names the recording proxy somewhere, so that a tool taking a
  // proxy it should not would be seen there.
  struct Case {
    const char* name;
    const char* proxyVariable;  // the variable naming the recording proxy
    std::string noProxy;
    bool siteByName;            // protect.dat names game.example, which only the proxy reaches
    bool throughProxy;
  } cases[] = {
      {"http_proxy", "http_proxy", "", true, true},
      {"no_proxy naming the site's address", "http_proxy", "127.0.0.1", false, false},
      // No proxy for http: the https one is never used for the site's http addresses.
      {"no http proxy, https_proxy set", "https_proxy", "", false, false},
      {"HTTP_PROXY in upper case only, which curl does not read for http", "HTTP_PROXY", "", false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    PublishedSite site(files);
    testing_support::RecordingProxy proxy("127.0.0.1", site.server->port());
    std::map<std::string, std::string> variables;
    variables[k.proxyVariable] = proxy.address();
    if (!k.noProxy.empty()) variables["no_proxy"] = k.noProxy;
    const std::string host = (k.siteByName ? "game.example:" : "127.0.0.1:") + std::to_string(site.server->port());
    TempFolder client;
    ASSERT_EQ(runTool({"protect", host, "-o", (client.path() / "protect.dat").string()}).exitCode, 0);

    testing_support::ToolRun run;
    {
      ProxyEnvironment environment(variables);
      run = runTool({"update", client.path().string(), "--timeout", "60"}, {}, std::chrono::seconds(90));
    }
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(readFile(client.path() / "a.txt"), files.at("a.txt"));
    EXPECT_EQ(readFile(client.path() / "sub" / "b.bin"), files.at("sub/b.bin"));

    const std::vector<std::string> lines = proxy.requestLines();
    if (!k.throughProxy) {
      EXPECT_TRUE(lines.empty()) << lines.front();
      continue;
    }
    const std::string origin = "http://" + host;
    std::vector<std::string> expected = {"POST " + origin + "/launcher/launcher.php", "HEAD " + origin,
                                         "GET " + origin + "/Lista/Lista.rar"};
    ASSERT_GE(lines.size(), expected.size());
    // The site test asks for the site's root; curl writes it with or without its "/".
    std::vector<std::string> first(lines.begin(), lines.begin() + 3);
    if (first[1] == expected[1] + "/") first[1].pop_back();
    EXPECT_EQ(first, expected);
    std::vector<std::string> fetched(lines.begin() + 3, lines.end());
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"GET " + origin + "/Lista/Update/a.txt.rar",
                                                 "GET " + origin + "/Lista/Update/sub/b.bin.rar"}));
  }
}

// A small tmpfs of the test's own; unmounted when the test ends.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + size;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  std::string error_;
};

TEST(UpdateFreeSpace, AClientOnATooSmallDiskFetchesNothingAndFails) {
  TempFolder root;
  SmallDisk disk(root.path() / "disk", "1m");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.error() << "; the test needs root)";
  // 600 KB of noise: its download file and its client file need about 1.2 MB.
  PublishedSite site({{"big.bin", noise(600000, 2)}, {"small.txt", "small\r\n"}});
  const fs::path client = root.path() / "disk" / "client";
  fs::create_directories(client);
  writeFile(client / "small.txt", "old small\r\n");
  ASSERT_EQ(runTool({"protect", site.server->hostPort(), "-o", (client / "protect.dat").string()}).exitCode, 0);
  const auto before = snapshot(client);

  const auto run = runTool({"update", client.string(), "--timeout", "60"}, {}, std::chrono::seconds(90));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.err << run.out;
  // The tool writes its messages in UTF-8.
  EXPECT_NE(run.err.find(utf8(u8"[Informação] Espaço insuficiente em disco: são necessários 1.15 MB e há ")),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" MB livres."), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("update failed: "), std::string::npos) << run.out;
  EXPECT_EQ(snapshot(client), before) << "the client folder is unchanged";
  const std::string log = site.log();
  EXPECT_EQ(countLines(log, "GET /Lista/Lista.rar"), 1u) << log;
  EXPECT_EQ(countLines(log, "/Lista/Update/"), 0u) << "nothing is fetched\n" << log;
}

}  // namespace
