// The native layer under the window system (window_system.h). A backend
// makes native windows and controls, places them, shows them and runs the
// event loop; it keeps no rule of the program's windows. Everything the
// windows' logic relies on (which windows are loaded, when handlers run, what
// an error in one does, the controls' state) lives in the window system,
// which drives the backend through these classes.
//
// Data flow: the window system asks Backend::createWindow for each window it
// loads and NativeWindow::createControl for each of its controls, and hands
// each window a WindowInput. The backend reports what the user, the window
// manager and the clock do through that WindowInput's input functions, from
// its event loop; they return once the handler they raise has run.
//
// Lengths are twips throughout; the backend alone knows pixels.
#pragma once

#include "platform/window_definition.h"
#include "platform/window_system.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform {

/// A size of text, in twips.
struct TextSize {
    Twips width = 0;
    Twips height = 0;
};

/// A window's outer size, frame included, in twips.
struct OuterSize {
    Twips width = 0;
    Twips height = 0;
};

/// The native side of one control (not of a timer, which has none).
class NativeControl {
public:
    virtual ~NativeControl() = default;
    /// Where the control lies: its edges in twips of its container's inner area (the
    /// window's client area, a frame, or a picture box inside its border), scale units
    /// already applied. Not for lines.
    virtual void place(Twips left, Twips top, Twips right, Twips bottom) = 0;
    /// Lines: their end points, in twips of the container's inner area.
    virtual void placeLine(Twips x1, Twips y1, Twips x2, Twips y2) = 0;
    /// Labels: the text shown, as plain text (no markup).
    virtual void setText(std::string_view text) = 0;
    /// Links: the address a click opens, which assistive technology may offer; empty for none.
    virtual void setLinkTarget(std::string_view address) = 0;
    /// Visible itself; it is on screen only while its containers and window are too.
    virtual void setVisible(bool visible) = 0;
    /// Labels: the size of `text` on one line in the label's font.
    virtual TextSize measure(std::string_view text) const = 0;
    /// Picture boxes: the width of the border on each side, inside which their children lie.
    virtual Twips inset() const = 0;
    /// Progress bars (picture boxes with that role): how full they are now, 0 to 100, for
    /// assistive technology. Told after the bar is made and whenever a child moves.
    virtual void setProgress(double percent) = 0;
};

/// The native side of one window. Its controls are destroyed before it.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    /// Makes the native side of `def`, the control numbered `number` (its position in the
    /// window's definition), inside `container` (nullptr: the client area). Called for
    /// every control in the reverse order of the definition, each container before what
    /// it holds: a control lies on top of those made before it in the same container. Made
    /// hidden and unplaced; place and setVisible follow at once. nullptr for a timer, which
    /// the backend may still prepare for startTimer.
    virtual std::unique_ptr<NativeControl> createControl(const ControlDef& def, std::size_t number,
                                                         NativeControl* container) = 0;
    virtual void setCaption(std::string_view text) = 0;
    /// The outer size, frame included, that the program asks for. Not reported back as
    /// an input.
    virtual void resize(Twips outer_width, Twips outer_height) = 0;
    /// Maps or unmaps the window. Called from the event loop with the last state the
    /// program asked for, and at once to hide a window that goes away or before an error is
    /// reported. Showing a shown window, or hiding a hidden one, changes nothing.
    virtual void setVisible(bool visible) = 0;
    /// Lets the window take input.
    virtual void enable() = 0;
    /// Draws what changed since the window was last drawn, now rather than from the event
    /// loop; nothing for a window that is not on screen.
    virtual void paintNow() = 0;
    virtual WindowState state() const = 0;
    /// The outer size the window has as made, which the window system takes as its size
    /// until the program or the user changes it. None where the frame is known only once
    /// the window is on screen: the window's size is then its designed client size.
    virtual std::optional<OuterSize> outerSize() const { return std::nullopt; }
    /// Reports inputTick(`number`) once, `delay` from now, from the event loop; replaces a
    /// tick of that timer not yet reported. `number` is a timer's, as in createControl.
    virtual void startTimer(std::size_t number, std::chrono::milliseconds delay) = 0;
    /// No tick of that timer is reported until it is started again.
    virtual void stopTimer(std::size_t number) = 0;
};

/// What a native window reports to the window system, from the event loop. Each returns
/// whether a handler of the program ran: none while a handler waits (waitResponsive) or
/// once the program has ended.
class WindowInput {
public:
    virtual ~WindowInput() = default;
    /// A press and release of the left button on the label numbered `control`, shown.
    virtual bool inputClick(std::size_t control) = 0;
    /// The user or the window manager gave the window this outer size, frame included.
    /// The window takes it even while a handler waits.
    virtual bool inputResize(Twips outer_width, Twips outer_height) = 0;
    /// The window was minimized, maximized or restored: NativeWindow::state says which.
    virtual bool inputStateChange() = 0;
    /// The user asks to close the window. While a handler waits, the request ends the wait
    /// instead, and counts as taken (true).
    virtual bool inputCloseRequest() = 0;
    /// The delay of the timer numbered `control` is up, as `source` tells.
    virtual bool inputTick(std::size_t control, TickSource source) = 0;
};

/// The event loop and the making of windows.
class Backend {
public:
    virtual ~Backend() = default;
    /// The native side of a window of `def`, hidden, of the designed client size; it reports
    /// to `input`, which outlives it.
    virtual std::unique_ptr<NativeWindow> createWindow(const WindowDef& def,
                                                       WindowInput& input) = 0;
    /// Runs the event loop until quit.
    virtual void run() = 0;
    /// Ends run once control is back in the event loop. (Once the program has ended, the
    /// window system does not call run.)
    virtual void quit() = 0;
    /// Calls `call` once from the event loop, after what waits there now; never from
    /// within post. What is still waiting when the backend is destroyed is dropped.
    virtual void post(std::function<void()> call) = 0;
    /// For a handler that waits: handles the native events that wait now (painting, the
    /// window manager, input, posted calls), or waits for one a few milliseconds at most.
    /// A quit asked for meanwhile still ends run later.
    virtual void pump() = 0;
};

} // namespace platform
