// Windows as data: a window is a fixed description of its controls, in twips,
// which the window system turns into real widgets when the window is loaded.
// Subsystem code writes these definitions and then speaks only control names
// and twips; pixels and widgets stay inside the backend.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

/// 1/1440 inch; 15 twips make one logical pixel.
using Twips = float;

enum class SystemColour { ButtonFace, ButtonText, WindowText, ActiveBorder, Highlight };

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

using Colour = std::variant<SystemColour, Rgb>;

struct Font {
    std::string family{};
    float points = 9.75f;
    int weight = 400; ///< 400 normal, 700 bold
    bool underline = false;
};

enum class ControlKind { Label, Line, Frame, PictureBox, Image, Timer };
enum class Alignment { Left, Centre, Right };
enum class CursorShape { Arrow, Hand };
enum class Border { None, Etched, Sunken };
/// What assistive technology is told a control is, where its kind does not say.
enum class ControlRole {
    Plain,       ///< as its kind: a label, a picture, a group
    Link,        ///< labels: a link, followed by a click
    Heading,     ///< labels: the heading of what the window shows
    ProgressBar, ///< picture boxes: a progress bar, as full as its children reach across it
};

/// One control. Fields that do not apply to a kind are left at their defaults.
struct ControlDef {
    ControlKind kind = ControlKind::Label;
    std::string name{};
    int index = -1;        ///< element index within an indexed set; -1 for a lone control
    std::string container{}; ///< name of the frame or picture box holding it; empty for the window
    Twips left = 0;
    Twips top = 0;
    Twips width = 0;
    Twips height = 0;
    Twips x1 = 0; ///< lines only: end points
    Twips y1 = 0;
    Twips x2 = 0;
    Twips y2 = 0;
    /// labels: the caption; images: what assistive technology reads instead; picture boxes:
    /// their name to assistive technology (none: unnamed)
    std::string text{};
    std::optional<Font> font{}; ///< none: the window's font, or the system default
    std::optional<Colour> foreground{};
    std::optional<Colour> background{}; ///< none: the container's background
    bool opaque = false;              ///< labels: fill the rectangle with the background
    Alignment alignment = Alignment::Left;
    bool autosize = false; ///< labels: take the size of the text on one line
    bool visible = true;
    CursorShape cursor = CursorShape::Arrow;
    Border border = Border::None;
    ControlRole role = ControlRole::Plain;
    std::string picture{};  ///< images: resource path of the picture
    bool stretch = false; ///< images: stretch to the box instead of the picture's own size
    int interval_ms = 0;  ///< timers
    float scale_width = 0;  ///< picture boxes: horizontal units across the inner width (0: twips)
    float scale_height = 0; ///< picture boxes: vertical units down the inner height (0: twips)
};

enum class FrameStyle {
    Sizable, ///< title bar, system menu, minimise and maximise, task-bar button
    Splash,  ///< fixed, no title bar and no task-bar button, centred on the screen
};

struct WindowDef {
    std::string name{};
    FrameStyle frame = FrameStyle::Sizable;
    Twips client_width = 0;
    Twips client_height = 0;
    /// The outer size below which the window manager lets no user make the
    /// window; 0: no limit.
    Twips min_width = 0;
    Twips min_height = 0;
    Colour background = SystemColour::ButtonFace;
    std::optional<Font> font{};
    /// Resource path prefix of the program icon pictures, one per installed
    /// size (-16.png, -32.png, -48.png, -256.png); empty: none
    std::string icon_base{};
    /// In stacking order, topmost first, within each container.
    std::vector<ControlDef> controls{};
};

} // namespace platform
