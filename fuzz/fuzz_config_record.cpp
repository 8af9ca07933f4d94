// The configuration record: the site's reply (scrambled or not) split into its
// ten fields, and config.txt's text as the operator keeps it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/config_record.h"
#include "launcher/scramble.h"

namespace {

std::string joined(const launcher::ConfigRecord& r) {
  return r.GameExe + "|" + r.GameWindowName + "|" + r.ServerIp + "|" + r.ServerPort + "|" + r.ShopTarget + "|" +
         r.Field6 + "|" + r.AutoClickHotkeys + "|" + r.MinimizeHotkey + "|" + r.CloseMode + "|" + r.GameExeCrc;
}

bool sameRecord(const launcher::ConfigRecord& a, const launcher::ConfigRecord& b) { return joined(a) == joined(b); }

void checkRecord(std::string reply) {
  const launcher::ConfigRecord record = launcher::splitConfigRecord(reply);
  // Fields 1 to 9 are cut at a "|", so none holds one.
  for (const std::string* f : {&record.GameExe, &record.GameWindowName, &record.ServerIp, &record.ServerPort,
                               &record.ShopTarget, &record.Field6, &record.AutoClickHotkeys, &record.MinimizeHotkey,
                               &record.CloseMode}) {
    if (f->find('|') != std::string::npos) __builtin_trap();
  }
  // The fields put back together split into the same record.
  std::string again = joined(record);
  if (!sameRecord(launcher::splitConfigRecord(again), record)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  checkRecord(std::string(input));
  checkRecord(launcher::descramble(input));

  // Field by field, as the launcher cuts them: each call takes at most what is
  // before the first "|" and never grows the rest.
  std::string rest(input);
  for (int i = 0; i < 12; ++i) {
    const std::size_t before = rest.size();
    const std::string field = launcher::takeRecordField(rest);
    if (field.find('|') != std::string::npos || rest.size() > before) __builtin_trap();
  }

  if (const auto fromFile = launcher::configRecordFromFileText(input)) {
    std::string copy = *fromFile;
    (void)launcher::splitConfigRecord(copy);
  }
  return 0;
}
