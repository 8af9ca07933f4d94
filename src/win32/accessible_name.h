// What screen readers announce for a control that draws its own picture: its
// caption as the name and the role of a push button (Dynamic Annotation of
// the standard accessible object).
#pragma once

#include <windows.h>

#include <string>

namespace win32 {

// Needs COM on the calling thread; without it, or where the system has no
// annotation service, the window keeps the standard object (named by its text).
void annotateAsButton(HWND window, const std::wstring& name);
// Before the window goes.
void clearAnnotation(HWND window);

}  // namespace win32
