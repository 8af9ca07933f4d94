// Which files of the site folder a request may reach.
#include "path_confinement.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace site {

namespace fs = std::filesystem;

namespace {

// The candidate is inside only when every component of root is a leading component of it and at
// least one component follows. The root itself does not count, and comparing by component keeps
// "/site2/a" out of "/site".
bool isInside(const fs::path& root, const fs::path& candidate) {
  const auto [rootEnd, candidateAt] =
      std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
  return rootEnd == root.end() && candidateAt != candidate.end();
}

}  // namespace

bool isPlainRelativePath(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  // A two-character view is needed: as a C string, "\\\0" would end at the NUL and never test for
  // it.
  if (relative.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const auto end = relative.find('/', start);
    const auto segment = relative.substr(start, end == std::string_view::npos ? relative.npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

SiteFile lookUpSiteFile(const fs::path& siteRoot, std::string_view relative) {
  if (!isPlainRelativePath(relative)) return {Lookup::Refused, {}};
  std::error_code ec;
  const auto root = fs::canonical(siteRoot, ec);
  if (ec) return {};
  // canonical follows symbolic links and fails on an absent file, so both a missing file and a
  // link leading out of the root end as NotFound.
  const auto resolved = fs::canonical(root / fs::path(std::string(relative)), ec);
  if (ec || !isInside(root, resolved)) return {};
  if (!fs::is_regular_file(resolved, ec)) return {};
  return {Lookup::Found, resolved};
}

}  // namespace site
