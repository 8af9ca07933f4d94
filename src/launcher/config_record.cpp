#include "launcher/config_record.h"

#include "text/cp1252.h"
#include "text/text.h"

namespace launcher {

std::string takeRecordField(std::string& rest) {
  const std::size_t bar = rest.find('|');
  std::string field;
  std::string_view after = rest;
  if (bar != std::string::npos) {
    field = rest.substr(0, bar);
    after = std::string_view(rest).substr(bar + 1);
  }
  rest = std::string(text::trim(after));
  return field;
}

ConfigRecord splitConfigRecord(std::string& reply) {
  ConfigRecord r;
  r.GameExe = takeRecordField(reply);
  r.GameWindowName = takeRecordField(reply);
  r.ServerIp = takeRecordField(reply);
  r.ServerPort = takeRecordField(reply);
  r.ShopTarget = takeRecordField(reply);
  r.Field6 = takeRecordField(reply);
  r.AutoClickHotkeys = takeRecordField(reply);
  r.MinimizeHotkey = takeRecordField(reply);
  r.CloseMode = takeRecordField(reply);
  r.GameExeCrc = std::string(text::trim(reply));
  return r;
}

std::optional<std::string> configRecordFromFileText(std::string_view fileText) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (fileText.ends_with("\r\n")) {
    fileText.remove_suffix(2);
  } else if (fileText.ends_with('\n')) {
    fileText.remove_suffix(1);
  }
  if (!text::isValidUtf8(fileText)) return std::string(fileText);
  if (fileText.starts_with(kUtf8Mark)) fileText.remove_prefix(kUtf8Mark.size());
  return text::utf8ToCp1252(fileText);
}

}  // namespace launcher
