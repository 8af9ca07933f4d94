// The screen density the launcher draws at. The program declares itself
// aware of each monitor's density (its manifest), so the system hands it
// real pixels and leaves the scaling to it; systems before Windows 10 lack
// the per-window calls, and take the system's density.
#pragma once

#include <windows.h>

#include "ui/dpi_scale.h"

namespace win32 {

// The density windows open at: the primary monitor's at sign-in.
unsigned systemDpi();
// The density of the monitor `window` is on.
unsigned windowDpi(HWND window);
// The primary monitor's density now, which the taskbar's notification area is
// drawn at: unlike systemDpi() it follows a change of that monitor's scaling
// while the program runs.
unsigned primaryMonitorDpi();
// The size of the system's small icons (SM_CXSMICON) at `dpi`.
int smallIconSize(unsigned dpi);
// A rectangle laid out at 96 dpi, on a screen of `scale`: the corner and the
// size scaled each, so that a control has exactly its picture's size.
RECT scaled(const ui::DpiScale& scale, const RECT& design);
// A font `designHeight` pixels high (character height, at 96 dpi) on a screen of `scale`.
HFONT scaledFont(const ui::DpiScale& scale, const wchar_t* face, int designHeight, int weight = FW_NORMAL,
                 BYTE charset = DEFAULT_CHARSET, bool italic = false, bool underline = false);

}  // namespace win32
