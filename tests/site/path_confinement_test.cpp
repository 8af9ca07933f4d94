// Which files of a site folder a request path may reach, on a real folder with
// symbolic links that lead out of it.
#include "path_confinement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "url_path.h"

namespace {

namespace fs = std::filesystem;
using site::Lookup;

class SitePathConfinement : public testing::Test {
 protected:
  void SetUp() override {
    // temp/outside.txt lies next to the site folder temp/site.
    temp_.write("outside.txt", "outside");
    temp_.write("site/Lista/Lista.rar", "list");
    temp_.write("site/Lista/Update/sub/dir/a.bin.rar", "a");
    temp_.write("site/Lista/Update/a\xC3\xA7\xC3\xA3o.rar", "accented");  // UTF-8 name on disk
    temp_.write("site/launcher/config.txt", "config");
    fs::create_symlink("../../../outside.txt", root() / "Lista/Update/out.rar");
    fs::create_symlink(temp_.path() / "outside.txt", root() / "Lista/Update/absolute-out.rar");
    fs::create_symlink(temp_.path(), root() / "Lista/Update/outdir");
    fs::create_symlink("../Lista.rar", root() / "Lista/Update/in.rar");
    fs::create_symlink("sub/dir", root() / "Lista/Update/indir");
  }

  fs::path root() const { return temp_.path() / "site"; }

  testing_support::TempFolder temp_;
};

TEST_F(SitePathConfinement, ServesOnlyRegularFilesInsideTheSiteFolder) {
  struct Case {
    std::string relative;  // as decoded from a request, before the UTF-8 choice
    Lookup expected;
  };
  const std::string outsideAbsolute = (temp_.path() / "outside.txt").string();
  const Case cases[] = {
      // good paths
      {"Lista/Lista.rar", Lookup::Found},
      {"Lista/Update/sub/dir/a.bin.rar", Lookup::Found},
      {"Lista/Update/a\xC3\xA7\xC3\xA3o.rar", Lookup::Found},  // UTF-8 from the client
      {"Lista/Update/a\xE7\xE3o.rar", Lookup::Found},          // code page 1252 from the client
      {"Lista/Update/in.rar", Lookup::Found},                  // link that stays inside
      {"Lista/Update/indir/a.bin.rar", Lookup::Found},
      {"launcher/config.txt", Lookup::Found},
      // absent, folders, links out
      {"Lista/Update/missing.rar", Lookup::NotFound},
      {"Lista/update/sub/dir/a.bin.rar", Lookup::NotFound},   // names are case-sensitive
      {"Lista/Update/sub", Lookup::NotFound},                 // a folder: no listing
      {"Lista", Lookup::NotFound},
      {"Lista/Update/out.rar", Lookup::NotFound},
      {"Lista/Update/absolute-out.rar", Lookup::NotFound},
      {"Lista/Update/outdir/outside.txt", Lookup::NotFound},
      {"...", Lookup::NotFound},                               // an ordinary (absent) name
      // hostile shapes
      {"", Lookup::Refused},
      {"../outside.txt", Lookup::Refused},
      {"Lista/../../outside.txt", Lookup::Refused},
      {"Lista/Update/..", Lookup::Refused},
      {"Lista/./Lista.rar", Lookup::Refused},
      {"Lista//Lista.rar", Lookup::Refused},
      {"Lista/Update/sub/", Lookup::Refused},
      {"/etc/passwd", Lookup::Refused},
      {outsideAbsolute, Lookup::Refused},
      {"Lista\\Lista.rar", Lookup::Refused},
      {"Lista/Update\\..\\..\\..\\outside.txt", Lookup::Refused},
      {std::string("Lista/Lista.rar\0.txt", 20), Lookup::Refused},
  };
  for (const auto& c : cases) {
    const auto found = site::lookUpSiteFile(root(), site::fileNameToUtf8(c.relative));
    EXPECT_EQ(found.lookup, c.expected) << testing::PrintToString(c.relative);
    if (found.lookup == Lookup::Found) {
      EXPECT_EQ(found.path.string().rfind(fs::canonical(root()).string() + "/", 0), 0u)
          << found.path;
    }
  }
}

TEST_F(SitePathConfinement, ResolvesALinkInsideToItsTarget) {
  const auto found = site::lookUpSiteFile(root(), "Lista/Update/in.rar");
  ASSERT_EQ(found.lookup, Lookup::Found);
  EXPECT_EQ(found.path, fs::canonical(root() / "Lista/Lista.rar"));
}

TEST_F(SitePathConfinement, ASiteFolderReachedThroughALinkStillConfines) {
  fs::create_symlink(root(), temp_.path() / "site-link");
  EXPECT_EQ(site::lookUpSiteFile(temp_.path() / "site-link", "Lista/Lista.rar").lookup, Lookup::Found);
  EXPECT_EQ(site::lookUpSiteFile(temp_.path() / "site-link", "Lista/Update/out.rar").lookup,
            Lookup::NotFound);
}

}  // namespace
