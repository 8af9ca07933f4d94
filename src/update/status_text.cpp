#include "update/status_text.h"

#include <charconv>
#include <cmath>

namespace update {

namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

// Adds one unit in the last place of a decimal text of digits and one ".".
void incrementLastDigit(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '.') continue;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

std::string fixed(double magnitude, int decimals) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string formatTwoDecimals(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const double magnitude = std::fabs(value);
  // to_chars rounds exactly, but an exact tie to even. A double lies exactly
  // halfway between two hundredths only when 8 times it is an odd integer
  // (n + 0.125, .375, .625, .875); those are written with three decimals and
  // rounded away from zero here.
  std::string digits;
  if (std::fmod(magnitude * 8.0, 2.0) == 1.0) {
    digits = fixed(magnitude, 3);
    digits.pop_back();
    incrementLastDigit(digits);
  } else {
    digits = fixed(magnitude, 2);
  }
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  std::string out = (value < 0 && !zero) ? "-" : "";
  for (const char c : digits) out += c == '.' ? decimalSeparator : c;
  return out;
}

std::string overallStatusLine(std::int64_t index, std::size_t count, double totalBytes, char decimalSeparator) {
  return "Total de Arquivos a serem baixados: " + std::to_string(index) + "/" + std::to_string(count) + "  Total " +
         formatTwoDecimals(totalBytes / kMebibyte, decimalSeparator) + " KBps";
}

std::string fileStatusLine(std::string_view displayName, std::int64_t receivedBytes, std::int64_t announcedBytes,
                           char decimalSeparator) {
  return "Baixando Arquivo " + std::string(displayName) + " -> " + std::to_string(receivedBytes) + " KBps de " +
         formatTwoDecimals(static_cast<double>(announcedBytes) / kMebibyte, decimalSeparator) + " MB";
}

std::optional<double> kilobytesPerSecond(std::int64_t receivedBytes, std::int64_t elapsedMs) {
  if (elapsedMs <= 0) return std::nullopt;
  return (static_cast<double>(receivedBytes) / 1024.0) / (static_cast<double>(elapsedMs) / 1000.0);
}

std::string rateText(double kilobytesPerSecond, char decimalSeparator) {
  return formatTwoDecimals(kilobytesPerSecond, decimalSeparator) + " Kb/s";
}

}  // namespace update
