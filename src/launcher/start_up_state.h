// What start-up reads and derives: the site file, the configuration reply and
// its record, and the addresses and arguments made from them.
#pragma once

#include <string>

#include "launcher/config_record.h"

namespace launcher {

struct StartUpState {
  std::string ApplicationTitle;
  std::string CryptResult;  // the last scrambling's output

  std::string Memo1;    // the site file's text
  std::string retorno;  // the configuration reply's text
  std::string SiteHost;
  std::string ConfigReply;
  ConfigRecord Config;
  std::string AppTitle;
  std::string NewsUrl;
  std::string ListBaseUrl;
  std::string GameArgs;
};

}  // namespace launcher
