#include "tool/installer_script.h"

#include <string>

#include "tool/installer_template.h"
#include "tool/tool_error.h"

namespace tool {

namespace {

std::string define(std::string_view name, std::string_view value) {
  return "!define " + std::string(name) + " " + nsisQuoted(value) + "\n";
}

std::string folderOf(std::string_view windowsRelative) {
  const auto slash = windowsRelative.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(windowsRelative.substr(0, slash));
}

// NSIS takes a command in any of three quotes; the signer's command may hold
// the other two.
std::string nsisCommandQuoted(const std::string& command) {
  for (const char quote : {'\'', '`', '"'}) {
    if (command.find(quote) == std::string::npos) return quote + command + quote;
  }
  throw ToolError("the signing command holds every quote NSIS knows");
}

// The macro laying the client files: one SetOutPath per folder (the scan
// sorts by path, so a folder's files come together), one File per file.
std::string clientFileLines(const std::vector<PackedFile>& files) {
  std::string out = "!macro LAY_CLIENT_FILES\n";
  std::string current = "\x01";
  for (const PackedFile& f : files) {
    const std::string folder = folderOf(f.windowsRelative);
    if (folder != current) {
      // "$INSTDIR" stays a variable; the folder's own "$" stays a "$".
      out += "  SetOutPath \"$INSTDIR" + (folder.empty() ? "" : "\\" + nsisEscaped(folder)) + "\"\n";
      current = folder;
    }
    const std::string leaf = f.windowsRelative.substr(folder.empty() ? 0 : folder.size() + 1);
    out += "  File " + nsisQuoted("/oname=" + leaf) + " " + nsisQuoted(f.source.string()) + "\n";
  }
  out += "!macroend\n";
  return out;
}

}  // namespace

std::string nsisEscaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // makensis expands "${...}" before it reads "$$", so the brace after a
    // "$" goes in as the code point define.
    if (c == '{' && i > 0 && text[i - 1] == '$') out += "${U+7B}";
    else if (c == '$') out += "$$";
    else if (c == '"') out += "$\\\"";
    else if (c == '\n') out += "$\\n";
    else if (c == '\r') out += "$\\r";
    else out += c;
  }
  return out;
}

std::string nsisQuoted(std::string_view text) { return "\"" + nsisEscaped(text) + "\""; }

std::string installerScript(const InstallerPlan& plan) {
  std::string s = "; Written by launcher-tool installer for " + plan.name + ".\n";
  s += define("NAME", plan.name);
  s += define("PUBLISHER", plan.publisher);
  s += define("VERSION", plan.version);
  s += define("GAME_KEY", plan.gameRegistryKey);
  s += define("OUTFILE", plan.outFile.string());
  s += define("LAUNCHER_SRC", plan.launcher.string());
  s += define("SITE_SRC", plan.siteFile.string());
  s += "!define ESTIMATED_KB " + std::to_string((plan.installedBytes + 1023) / 1024) + "\n";
  if (!plan.icon.empty()) s += define("ICON", plan.icon.string());
  if (!plan.record.empty()) {
    s += define("RECORD_SRC", plan.record.string());
    s += clientFileLines(plan.clientFiles);
  }
  if (!plan.signCommand.empty()) {
    s += "!finalize " + nsisCommandQuoted(plan.signCommand) + "\n";
    s += "!uninstfinalize " + nsisCommandQuoted(plan.signCommand) + "\n";
  }
  s += reinterpret_cast<const char*>(kInstallerTemplate);
  return s;
}

}  // namespace tool
