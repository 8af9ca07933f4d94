#include "trust/trusted_key_store.h"

#include "trust/signed_text.h"

namespace trust {

std::string trustedKeyText(const TrustedKey& key) {
  return std::to_string(key.sequence) + " " + signed_text::lowerHex(key.key);
}

std::optional<TrustedKey> parseTrustedKeyText(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto sequence = signed_text::parseDecimal(text.substr(0, space));
  const auto key = signed_text::parseLowerHex<std::tuple_size_v<PublicKey>>(text.substr(space + 1));
  if (!sequence || !key) return std::nullopt;
  return TrustedKey{*key, *sequence};
}

}  // namespace trust
