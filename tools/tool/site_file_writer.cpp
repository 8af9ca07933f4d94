#include "tool/site_file_writer.h"

#include <algorithm>

#include "launcher/scramble.h"
#include "launcher/site_file.h"

namespace tool {

std::string siteFileContent(std::string_view host) { return launcher::scramble(std::string(host) + "|"); }

std::vector<std::string> siteHostProblems(std::string_view host) {
  std::vector<std::string> problems;
  if (host.empty()) problems.push_back("the host is empty");
  if (host.find('|') != std::string_view::npos) problems.push_back("the host contains \"|\", which ends it");
  if (std::any_of(host.begin(), host.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 || b == 127;
      })) {
    problems.push_back("the host contains control characters");
  }
  // The launcher reads the file as text that ends at a zero byte and turns
  // lone CR and LF into CR LF before descrambling.
  if (problems.empty() &&
      launcher::siteHostOf(launcher::descramble(launcher::memoText(siteFileContent(host)))) != host) {
    problems.push_back("the host contains a character the launcher cannot read back: a broken bar, a copyright "
                       "sign or an oe ligature (scrambled, they become LF, CR and a zero byte)");
  }
  return problems;
}

}  // namespace tool
