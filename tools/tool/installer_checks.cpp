#include "tool/installer_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace tool {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Windows gives these names to devices, also with an extension after them.
bool isDeviceName(std::string_view name) {
  const std::string stem = upper(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

bool isDnsLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; });
}

}  // namespace

std::string installerNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > 100) return "the name is longer than 100 bytes";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return "the name holds a control character";
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      return std::string("the name holds \"") + c + "\", which a Windows folder name cannot hold";
  }
  if (name.front() == ' ') return "the name begins with a blank";
  if (name.back() == ' ' || name.back() == '.') return "the name ends with a blank or a dot, which Windows drops";
  if (isDeviceName(name)) return "the name is one Windows keeps for a device";
  return {};
}

std::string siteAddressProblem(std::string_view site) {
  std::string_view host = site;
  if (const auto colon = site.find(':'); colon != std::string_view::npos) {
    host = site.substr(0, colon);
    const std::string_view port = site.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
      return "the port after \":\" is not a number from 1 to 65535";
  }
  if (host.empty()) return "the host is empty";
  if (host.size() > 253) return "the host is longer than 253 characters";
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    if (!isDnsLabel(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return "the host is not a host name or IPv4 address (letters, digits, \"-\" and \".\")";
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {};
}

}  // namespace tool
