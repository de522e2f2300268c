// Access to what lies behind a loaded window of the Win32 window system, for
// the tests that read back pixels or send the messages a user would, and the
// window system's one conversion between twips and pixels.
#pragma once

#include "platform/win32_services.h"
#include "platform/window_system.h"

#include "platform/win32_api.h"

namespace platform {

/// Twips as pixels at `dpi` dots per inch (1440 twips make an inch; at 96 DPI
/// 15 twips make a pixel), rounded to the nearest pixel. Every length that the
/// window system hands to Windows goes through this function.
int twipsToPixels(Twips twips, UINT dpi);
/// The inverse, for sizes that the user or the system chose.
Twips pixelsToTwips(int pixels, UINT dpi);

/// The top-level window of a loaded window.
HWND windowHandle(Window& window);
/// Where a control is drawn, in pixels of its window's client area.
RECT controlRect(Control& control);
/// One tick of a running timer control, delivered through its window as the end
/// of its interval delivers it; nothing for a stopped timer or another control.
void deliverTick(Control& timer);

} // namespace platform
