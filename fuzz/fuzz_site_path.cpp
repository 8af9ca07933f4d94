// launcher-site's request targets: strict percent-decoding, the list folder's
// choice of names, the name's conversion to UTF-8 and its lookup below the site
// folder. Whatever is found lies inside the site folder; a plain relative path
// never has a ".." segment.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "launcher/site_paths.h"
#include "site/path_confinement.h"
#include "site/site_layout.h"
#include "site/url_path.h"
#include "text/cp1252.h"

namespace fs = std::filesystem;

namespace {

struct SiteFolder {
  fs::path top;   // holds the site folder and a file beside it
  fs::path root;  // the site folder
  SiteFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    top = base / ("launcher-fuzz-site-" + std::to_string(::getpid()));
    root = top / "site";
    fs::create_directories(root / "Lista" / "Update" / "data");
    fs::create_directories(root / "launcher");
    for (const char* name : {"Lista/Lista.rar", "Lista/Manifesto.txt", "Lista/Update/a.bin.rar",
                             "Lista/Update/data/b.rar", "launcher/config.txt", "Lista/Update/\xc3\xa7.rar"}) {
      std::ofstream(root / name) << "x";
    }
    std::ofstream(top / "secret") << "outside";
    // Links that lead out of the site folder, and one that stays in.
    fs::create_symlink("../../../secret", root / "Lista" / "Update" / "out.rar", ec);
    fs::create_symlink(top, root / "Lista" / "Update" / "up", ec);
    fs::create_symlink("a.bin.rar", root / "Lista" / "Update" / "in.rar", ec);
    root = fs::canonical(root);
  }
  ~SiteFolder() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
};

const SiteFolder& site() {
  static const SiteFolder folder;
  return folder;
}

bool under(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *q != *r) return false;
  }
  return q != p.end();
}

void checkLookup(std::string_view relative) {
  const bool plain = site::isPlainRelativePath(relative);
  if (plain) {
    if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) {
      __builtin_trap();
    }
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = relative.find('/', start);
      const std::string_view seg = relative.substr(start, end == std::string_view::npos ? relative.npos : end - start);
      if (seg.empty() || seg == "." || seg == "..") __builtin_trap();
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  const site::SiteFile found = site::lookUpSiteFile(site().root, relative);
  if (!plain && found.lookup != site::Lookup::Refused) __builtin_trap();
  if (found.lookup == site::Lookup::Found) {
    if (!under(site().root, found.path)) __builtin_trap();
    std::error_code ec;
    if (!fs::is_regular_file(found.path, ec)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const auto decoded = site::decodeTargetPath(target.substr(0, target.find('?')));
  if (decoded) {
    for (const char c : *decoded) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) __builtin_trap();
    }
    if (decoded->size() > target.size()) __builtin_trap();
    // launcher-site's list folder, as it serves it.
    const std::string_view listFolder = launcher::site::kListFolder;
    if (decoded->starts_with(listFolder)) {
      const auto inList = std::string_view(*decoded).substr(listFolder.size());
      if (inList == launcher::site::kListName || inList == launcher::site::kManifestName ||
          inList.starts_with(launcher::site::kUpdateFolder)) {
        const std::string name = site::fileNameToUtf8(std::string(site::kListTree) + "/" + std::string(inList));
        if (!text::isValidUtf8(name)) __builtin_trap();
        checkLookup(name);
      }
    }
  }
  // The lookup on the raw bytes too, as another caller might hand them over.
  if (size <= 256) checkLookup(target);
  return 0;
}
