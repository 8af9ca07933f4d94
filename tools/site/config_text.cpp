// The configuration record from launcher/config.txt.
#include "config_text.h"

#include "text/cp1252.h"
#include "url_path.h"

namespace site {

bool configRecordFromText(std::string_view fileText, std::string* record, std::string* err) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  // Only one final line break is dropped; CR LF is tested first so no CR is left behind.
  if (fileText.ends_with("\r\n")) {
    fileText.remove_suffix(2);
  } else if (fileText.ends_with('\n')) {
    fileText.remove_suffix(1);
  }
  // Text that is not valid UTF-8 goes into the record byte for byte.
  if (!isValidUtf8(fileText)) {
    *record = std::string(fileText);
    return true;
  }
  // The mark is dropped only from valid UTF-8 text, before the conversion.
  if (fileText.starts_with(kUtf8Mark)) fileText.remove_prefix(kUtf8Mark.size());
  auto converted = text::utf8ToCp1252(fileText);
  if (!converted) {
    *err = "holds a character that code page 1252 cannot carry";
    return false;
  }
  *record = std::move(*converted);
  return true;
}

}  // namespace site
