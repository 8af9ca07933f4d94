/*
 * Shows modal message boxes with no owner, their texts widened from code page 1252. The three
 * methods differ only in the caption they pass and in the icon flag.
 */
#include "win32/win32_dialogs.h"

#include <windows.h>

#include "win32/wide_text.h"

namespace win32 {

namespace {
// The answer is ignored: every box has only an OK button.
void box(const std::string& text, const std::string& caption, UINT type) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), type);
}
}  // namespace

void Win32Dialogs::showErrorBox(const std::string& text, const std::string& caption) {
  box(text, caption, MB_OK | MB_ICONERROR);
}

// A plain message, without an icon.
void Win32Dialogs::showMessage(const std::string& text, const std::string& applicationTitle) {
  box(text, applicationTitle, MB_OK);
}

void Win32Dialogs::showErrorReport(const std::string& text, const std::string& applicationTitle) {
  box(text, applicationTitle, MB_OK | MB_ICONERROR);
}

}  // namespace win32
