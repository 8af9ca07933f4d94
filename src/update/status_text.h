// The texts of the update's status lines, byte for byte, and the number
// format they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// A number with the patterns "#0.00" and "0.00" (the two give the same text):
// at least one integer digit, exactly two decimals, rounded half away from zero
// on the number's exact value, `decimalSeparator` between them, no grouping.
std::string formatTwoDecimals(double value, char decimalSeparator);

// The overall line: "Total de Arquivos a serem baixados: 2/3  Total 1.50 KBps",
// the total in units of 1048576 bytes.
std::string overallStatusLine(std::int64_t index, std::size_t count, double totalBytes, char decimalSeparator);

// The file line: "Baixando Arquivo readme.txt -> 524288 KBps de 1.00 MB", with
// the bytes received so far and the announced length in units of 1048576 bytes.
std::string fileStatusLine(std::string_view displayName, std::int64_t receivedBytes, std::int64_t announcedBytes,
                           char decimalSeparator);

// Kilobytes per second after `elapsedMs` whole milliseconds; nothing while no
// millisecond has passed.
std::optional<double> kilobytesPerSecond(std::int64_t receivedBytes, std::int64_t elapsedMs);

// The rate label: "12.50 Kb/s".
std::string rateText(double kilobytesPerSecond, char decimalSeparator);

}  // namespace update
