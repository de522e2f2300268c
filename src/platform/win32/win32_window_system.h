// Access to what lies behind a loaded window of the Win32 window system, for
// the tests that read back pixels or send the messages a user would; the
// window system's one conversion between twips and pixels; and the choices it
// makes from the system's state: colours under high contrast, pictures and
// cursor by DPI, the font that stands in for a missing one.
#pragma once

#include "platform/win32/win32_services.h"
#include "platform/window_system.h"

#include "platform/win32/win32_api.h"

#include <functional>
#include <string>

namespace platform {

/// Twips as pixels at `dpi` dots per inch (1440 twips make an inch; at 96 DPI
/// 15 twips make a pixel), rounded to the nearest pixel. Every length that the
/// window system hands to Windows goes through this function.
int twipsToPixels(Twips twips, UINT dpi);
/// The inverse, for sizes that the user or the system chose.
Twips pixelsToTwips(int pixels, UINT dpi);

/// What a colour paints, which decides the system colour that stands in for
/// it under high contrast.
enum class Ink {
    Background, ///< windows, frames, picture boxes, opaque labels
    Text,
    Link, ///< the text of a link label
    Bar,  ///< what fills a progress bar
    Line,
};
/// The colour drawn for `designed` used as `ink`: the designed colour itself,
/// or under high contrast the system's colour for that use (COLOR_WINDOW,
/// COLOR_WINDOWTEXT, COLOR_HOTLIGHT for links, COLOR_HIGHLIGHT for the bar,
/// COLOR_WINDOWTEXT for lines), so that every text keeps the contrast the user chose.
COLORREF inkColour(Ink ink, const Colour& designed, bool high_contrast);
/// What the windows ask instead of the system (SPI_GETHIGHCONTRAST, asked again
/// when the system's colours or settings change), for the tests: Wine never
/// reports high contrast. nullptr asks the system again. Windows loaded after
/// the call, or told of a settings change (WM_SETTINGCHANGE), follow it.
void askHighContrastWith(bool (*query)());

/// The resource of the picture `path` that a window at `dpi` draws: above 96
/// DPI the "@2x" picture beside it (":/logos/ostrel@2x.jpg", twice the pixels
/// for the same logical size) when the executable holds one, else `path`.
std::string pictureResource(const std::string& path, UINT dpi);
/// The pointing hand from the executable's resources at its size for `dpi`
/// (32 pixels at 96, 64 at 192), its hot spot on the finger's tip; kept for the
/// program's life.
HCURSOR handCursor(UINT dpi);

/// The family drawn for the designed `family`: itself when `installed` says
/// so; else the first installed of the stand-ins whose metrics keep the
/// designed layout (Century Gothic: URW Gothic, its metric twin, then Verdana,
/// on every Windows, with nearly its line height and width, then DejaVu Sans;
/// Arial: Liberation Sans, Arimo); else `family`, which GDI maps as it maps any
/// unknown name.
std::string fontFamilyFor(const std::string& family,
                          const std::function<bool(const std::string&)>& installed);
/// Whether GDI has a font family of that name.
bool fontInstalled(const std::string& family);

/// The top-level window of a loaded window.
HWND windowHandle(Window& window);
/// Where a control is drawn, in pixels of its window's client area.
RECT controlRect(Control& control);
/// What an image control draws now: where, in client pixels, and the size of
/// the picture it draws from; all zero for another control or a picture that
/// does not load.
struct DrawnPicture {
    RECT target{};
    SIZE source{};
};
DrawnPicture drawnPicture(Control& image);
/// One tick of a running timer control of `window`, delivered through the window as
/// the end of its interval delivers it; nothing for a stopped timer or another control.
void deliverTick(Window& window, Control& timer);

} // namespace platform
