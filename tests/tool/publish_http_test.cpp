// A published client served by launcher-site on loopback and fetched the way
// the launcher fetches it: the list, then each update file by its path field.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <random>

#include "platform/file_text.h"
#include "published_site.h"
#include "support/random_bytes.h"
#include "support/site_server.h"
#include "support/temp_folder.h"
#include "tool/publisher.h"
#include "trust/signed_manifest.h"
#include "update/entry_names.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

struct HttpReply {
  long status = 0;
  std::string body;
  std::string error;
};

size_t appendBody(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

HttpReply httpGet(const std::string& url) {
  HttpReply reply;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

using testing_support::randomBytes;

TEST(PublishOverHttp, EveryListedFileArrivesAndInflatesToItsLine) {
  TempFolder root;
  const fs::path client = root.path() / "client";
  const fs::path site = root.path() / "site";
  root.write("client/game.exe", randomBytes(400000, 7));
  root.write("client/empty.dat", "");
  root.write("client/data/maps/01.map", std::string(100000, 'm') + randomBytes(1000, 8));
  root.write("client/A\xC3\xA7\xC3\xA3o/caf\xC3\xA9 & ch\xC3\xA1 #1.txt", "accented, with blanks and signs");
  root.write("client/launcher.exe", "left out");
  tool::PublishOptions options;
  options.clientFolder = client;
  options.siteFolder = site;
  options.jobs = 2;
  ASSERT_EQ(tool::publish(options).listed, 4u);

  testing_support::SiteServer server(site);
  const HttpReply list = httpGet(server.baseUrl() + "/Lista/Lista.rar");
  ASSERT_EQ(list.status, 200) << list.error;
  EXPECT_EQ(list.body, platform::readWholeFile(tool::SiteLayout(site).list));
  const auto lines = testing_support::listedFiles(list.body);
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line.path);
    const HttpReply file = httpGet(server.baseUrl() + "/Lista/" + update::updateUrlPath(line.path));
    ASSERT_EQ(file.status, 200) << file.error;
    const auto content = testing_support::inflateWhole(file.body);
    ASSERT_TRUE(content) << "not one complete zlib stream";
    EXPECT_EQ(line.size, std::to_string(content->size()));
    EXPECT_EQ(line.crc, testing_support::zlibCrcHex(*content));
    EXPECT_EQ(*content, platform::readWholeFile(platform::clientPath(client, update::clientFileName(line.path))));
  }
  EXPECT_EQ(server.stop(), 0);
}

TEST(PublishOverHttp, TheSignedManifestIsServedBesideTheList) {
  TempFolder root;
  const fs::path site = root.path() / "site";
  root.write("client/game.exe", randomBytes(20000, 9));
  root.write("client/data/a.txt", "a");
  tool::PublishOptions options;
  options.clientFolder = root.path() / "client";
  options.siteFolder = site;
  options.jobs = 2;
  const auto key = std::make_shared<const trust::SigningKey>(trust::SigningKey::generate());
  options.signingKey = key;
  tool::publish(options);

  testing_support::SiteServer server(site);
  const HttpReply manifest = httpGet(server.baseUrl() + "/Lista/Manifesto.txt");
  ASSERT_EQ(manifest.status, 200) << manifest.error;
  const HttpReply list = httpGet(server.baseUrl() + "/Lista/Lista.rar");
  ASSERT_EQ(list.status, 200) << list.error;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const trust::Manifest m = trust::verifyManifest(manifest.body, key->publicKey(), now, 0);
  trust::checkList(m, list.body);
  for (const auto& line : testing_support::listedFiles(list.body)) {
    SCOPED_TRACE(line.path);
    const HttpReply file = httpGet(server.baseUrl() + "/Lista/" + update::updateUrlPath(line.path));
    ASSERT_EQ(file.status, 200) << file.error;
    const auto content = testing_support::inflateWhole(file.body);
    ASSERT_TRUE(content);
    EXPECT_EQ(trust::expectedFile(m, update::clientFileName(line.path)), checksum::digestOf(*content));
  }
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
