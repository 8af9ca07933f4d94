#include <gtest/gtest.h>

#include <string>

#include "update/entry_names.h"

namespace {

TEST(EntryNames, ClientDownloadAndDisplayNames) {
  struct Case {
    std::string path, client, display;
  } cases[] = {
      {"x.rar", "x", "x"},
      {"bin\\readme.txt.rar", "bin\\readme.txt", "readme.txt"},
      {"bin/sub/readme.txt.RAR", "bin/sub/readme.txt", "readme.txt"},
      {"x.rar.dat.rar", "x.rar.dat", "x.rar.dat"},  // only the final ".rar" goes
      {"a.rar\\b.Rar", "a.rar\\b", "b"},
      {"m\xFAsica\\can\xE7\xE3o.ogg.rar", "m\xFAsica\\can\xE7\xE3o.ogg", "can\xE7\xE3o.ogg"},
      {"x.txt", "", ""},  // no ".rar": no client file, never the download file itself
      {"rar", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update::clientFileName(c.path), c.client) << c.path;
    EXPECT_EQ(update::displayName(c.path), c.display) << c.path;
    EXPECT_EQ(update::downloadFileName(c.path), c.path);
  }
}

TEST(EntryNames, UpdateUrlPathIsPercentEncodedUtf8) {
  struct Case {
    std::string path, url;
  } cases[] = {
      {"x.rar", "Update/x.rar"},
      {"bin\\readme.txt.rar", "Update/bin/readme.txt.rar"},
      {"a/b.rar", "Update/a/b.rar"},
      {"AZaz09-._~.rar", "Update/AZaz09-._~.rar"},
      {"a b+c&d%e#f.rar", "Update/a%20b%2Bc%26d%25e%23f.rar"},
      {"m\xFAsica\\can\xE7\xE3o.ogg.rar", "Update/m%C3%BAsica/can%C3%A7%C3%A3o.ogg.rar"},
      {"\x80.rar", "Update/%E2%82%AC.rar"},  // the euro sign of code page 1252
  };
  for (const auto& c : cases) EXPECT_EQ(update::updateUrlPath(c.path), c.url) << c.path;
}

}  // namespace
