// `launcher-tool rotate-key OLD_KEY_FILE NEW_KEY_FILE SITE_DIR`
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "launcher/site_paths.h"
#include "platform/file_text.h"
#include "tool/commands.h"
#include "tool/file_output.h"
#include "tool/key_chain.h"
#include "tool/signing_key_file.h"
#include "tool/tool_error.h"
#include "trust/signed_manifest.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

constexpr char kFooter[] = R"(Adds a key rotation statement to SITE_DIR/Lista/Chaves.txt: the public key of
NEW_KEY_FILE and the next sequence number, signed with OLD_KEY_FILE, the key the
site's manifest is signed with now (the launchers' own key before the first
rotation, the last rotation's new key after; the first rotation is refused
unless the site's manifest is signed with it). Publish with
"--sign NEW_KEY_FILE" from then on: launchers built with any earlier key follow
the chain of statements to the new key, keep it, and never accept a manifest
signed by a replaced key again. Later publishes keep the chain.

Keep every key file until no launcher built with it is left: a chain can only
be extended from its last key.)";

// The chain is a few hundred bytes a rotation; a larger file is not one.
constexpr std::uintmax_t kChainLimit = 1 << 20;

std::string readChain(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  if (fs::file_size(file, ec) > kChainLimit || ec) throw ToolError("Cannot read " + file.string() + ".");
  std::ifstream in(file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  if (!in && !in.eof()) throw ToolError("Cannot read " + file.string() + ".");
  return text;
}

// The first statement hands over from the key launchers were built with: the
// one the site's manifest is signed with now. A statement from any other key
// leads no launcher anywhere, and the operator would learn it only when a
// later publish with the new key is refused by every launcher.
void checkSiteIsSignedWith(const fs::path& listFolder, const trust::PublicKey& oldKey) {
  for (const char* name : {launcher::site::kManifest2Name, launcher::site::kManifestName}) {
    const fs::path file = listFolder / name;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    try {
      trust::verifyManifest(platform::readWholeFile(file), oldKey, std::chrono::floor<std::chrono::seconds>(
                                                         std::chrono::system_clock::now()), 0);
    } catch (const trust::ManifestError& e) {
      // An expired manifest was found signed by the key before its expiry was read.
      if (e.problem() == trust::ManifestProblem::Expired) return;
      throw ToolError("OLD_KEY_FILE is not the key the site's manifest " + file.string() +
                      " is signed with (" + e.what() + "); no key rotation was written.");
    }
    return;
  }
  throw ToolError("No signed manifest in " + listFolder.string() +
                  ": publish with \"--sign OLD_KEY_FILE\" first; no key rotation was written.");
}

struct RotateArgs {
  std::string oldKeyFile, newKeyFile, siteFolder;
};

int runRotateKey(const RotateArgs& args) {
  const SigningKeyFile oldKey = readSigningKeyFile(args.oldKeyFile);
  if (oldKey.warning) printWarning(*oldKey.warning);
  const SigningKeyFile newKey = readSigningKeyFile(args.newKeyFile);
  if (newKey.warning) printWarning(*newKey.warning);
  const fs::path listFolder = fs::path(args.siteFolder) / "Lista";
  if (!fs::is_directory(listFolder)) throw ToolError("No site was published in " + args.siteFolder + ".");
  const FolderLock lock(args.siteFolder);
  const fs::path chainFile = listFolder / launcher::site::kKeyChainName;
  const std::string before = readChain(chainFile);
  if (before.empty()) checkSiteIsSignedWith(listFolder, oldKey.key.publicKey());
  const std::string chain = extendKeyChain(before, oldKey.key, newKey.key.publicKey());
  writeFileAtomically(chainFile, chain);
  std::printf("key rotation %zu: %s\n         to %s\nsign with the new key from now on (publish --sign %s)\n",
              trust::readKeyRotations(chain).size(), trust::publicKeyText(oldKey.key.publicKey()).c_str(),
              trust::publicKeyText(newKey.key.publicKey()).c_str(), args.newKeyFile.c_str());
  return 0;
}

}  // namespace

void addRotateKeyCommand(CLI::App& app, int& exitCode) {
  auto args = std::make_shared<RotateArgs>();
  CLI::App* cmd = app.add_subcommand("rotate-key", "Hand the site's signing over to a new key.");
  cmd->footer(kFooter);
  cmd->add_option("OLD_KEY_FILE", args->oldKeyFile, "The key the site signs with now (keygen's file).")->required();
  cmd->add_option("NEW_KEY_FILE", args->newKeyFile, "The key to sign with from now on (keygen's file).")->required();
  cmd->add_option("SITE_DIR", args->siteFolder, "The published site.")->required();
  cmd->callback([args, &exitCode] { exitCode = runReportingErrors([&] { return runRotateKey(*args); }); });
}

}  // namespace tool
