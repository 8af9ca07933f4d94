/*
 * Converts between code page 1252 and UTF-16 in two passes: the first call measures the output's
 * length, the second fills a string of exactly that size.
 */
#include "win32/wide_text.h"

#include <windows.h>

namespace win32 {

constexpr UINT kCodePage = 1252;

std::wstring widen(std::string_view cp1252) {
  // Empty input returns at once, since the sizing call fails on a zero length.
  if (cp1252.empty()) return {};
  const int n = MultiByteToWideChar(kCodePage, 0, cp1252.data(), static_cast<int>(cp1252.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kCodePage, 0, cp1252.data(), static_cast<int>(cp1252.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  // With no default character given, characters missing from 1252 take the system's replacement.
  const int n =
      WideCharToMultiByte(kCodePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kCodePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace win32
