#include "tool/offered_build.h"

#include <charconv>
#include <vector>

namespace tool {

std::string formatOfferedBuild(const OfferedBuild& build) {
  std::string text = std::to_string(build.digest.size) + " " + checksum::hashHex(build.digest.hash);
  if (build.version) text += " " + update::versionText(*build.version);
  return text + "\n";
}

std::optional<OfferedBuild> parseOfferedBuild(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::size_t blank; (blank = text.find(' ')) != std::string_view::npos; text.remove_prefix(blank + 1)) {
    fields.push_back(text.substr(0, blank));
  }
  fields.push_back(text);
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  OfferedBuild build;
  const std::string_view size = fields[0];
  const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), build.digest.size);
  const auto hash = checksum::parseHashHex(fields[1]);
  if (size.empty() || ec != std::errc() || end != size.data() + size.size() || !hash) return std::nullopt;
  build.digest.hash = *hash;
  if (fields.size() == 3) {
    build.version = update::parseVersionText(fields[2]);
    if (!build.version) return std::nullopt;
  }
  return build;
}

std::optional<std::string> offeredBuildWarning(const OfferedBuild& offered, const std::optional<OfferedBuild>& before) {
  if (!offered.version) {
    return "the launcher build offered carries no version resource: launchers take only a build newer than their "
           "own, so none takes it";
  }
  if (!before || !before->version || before->digest == offered.digest) return std::nullopt;
  const std::string versions =
      " (" + update::versionText(*offered.version) + ", before " + update::versionText(*before->version) + ")";
  if (*offered.version < *before->version) {
    return "the launcher build offered is older than the one offered before" + versions +
           ": launchers that took that one keep it, and none goes back to this one";
  }
  if (*offered.version == *before->version) {
    return "the launcher build offered differs from the one offered before but has its version" + versions +
           ": launchers that took that one keep it";
  }
  return std::nullopt;
}

}  // namespace tool
