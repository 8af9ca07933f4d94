#include "launcher/tflauncher.h"

#include <system_error>
#include <utility>

#include "launcher/scramble.h"
#include "launcher/site_file.h"
#include "launcher/site_paths.h"
#include "platform/file_text.h"
#include "text/text.h"
#include "update/crc32.h"
#include "update/file_checksum.h"
#include "update/update_list.h"

Tflauncher::Tflauncher(std::filesystem::path clientFolder) : clientFolder_(std::move(clientFolder)) {}

void Tflauncher::F_CRIPTOGRAFA(std::string text) { CryptResult = launcher::scramble(text); }

void Tflauncher::F_DESCRIPTOGRAFA(std::string text) { CryptResult = launcher::descramble(text); }

bool Tflauncher::readSiteFile() {
  const auto path = platform::clientPath(clientFolder_, launcher::site::kSiteFileName);
  if (!platform::isRegularFile(path)) return false;
  Memo1 = launcher::memoText(platform::readWholeFile(path));
  F_DESCRIPTOGRAFA(Memo1);
  SiteHost = launcher::siteHostOf(CryptResult);
  return true;
}

void Tflauncher::splitConfigReply() {
  F_DESCRIPTOGRAFA(std::string(text::upToNul(retorno)));
  ConfigReply = CryptResult;
  Config = launcher::splitConfigRecord(ConfigReply);
  AppTitle = Config.GameWindowName;
}

void Tflauncher::deriveTexts() {
  NewsUrl = "http://" + SiteHost + launcher::site::kNewsPath;
  ListBaseUrl = "http://" + SiteHost;
  GameArgs = " connect /u" + Config.ServerIp + " /p" + Config.ServerPort;
}

std::size_t Tflauncher::FirstDelimiter(std::string_view delimiters, std::string_view text) const {
  return text::firstDelimiter(delimiters, text);
}

void Tflauncher::readUpdateList() {
  // The download creates "Lista.rar"; the same name is read back, so that the
  // client folder may also live on a case-sensitive file system.
  const auto path = platform::clientPath(clientFolder_, launcher::site::kListName);
  const std::string content = platform::readWholeFile(path);
  for (const std::string_view line : update::listLines(content)) {
    auto halves = update::splitListLine(line);
    ListBox1.push_back(std::move(halves.head));
    ListBox2.push_back(std::move(halves.path));
  }
  std::error_code ignored;  // a list that cannot be deleted is simply left behind
  std::filesystem::remove(path, ignored);
}

void Tflauncher::checksumClientFile(std::string_view name) {
  update::FileChecksum(platform::clientPath(clientFolder_, name), CrcValue, CrcByteCount, CrcError);
  CrcHex = update::crcHex(CrcValue);
}
