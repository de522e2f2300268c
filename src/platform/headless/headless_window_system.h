// A window system without a display, for running the windows' logic where no
// screen and no toolkit exist: windows and controls are kept as data, nothing
// is drawn, and the events that a user, the window manager and the clock
// would raise are delivered by the caller, one call each.
//
// Data flow: as on every backend, a Form's WindowDef becomes the window's
// controls on load and Form_Load runs; the caller then calls click, resize,
// changeState, tick or requestClose, each of which runs the form's handler
// through the untrapped-error route and returns once it is done.
// run() loads and shows the start-up window and returns at once with the
// status so far (1 after an untrapped error, otherwise 0): there is no event
// loop, and ended() and exitStatus() tell the outcome as the caller drives it.
// The one place where events arrive by themselves is a handler's
// waitResponsive: it delivers what the caller posted beforehand, in order, as
// the user's input that comes in while the program is busy.
//
// Its rules are the window system's (window_system.h), as with every
// backend; what this file adds is the native layer as data (a window's place
// on the screen, its state, its timers' next ticks) and the events of a user,
// a window manager and a clock, delivered by the caller.
// Between those events the event loop comes round: what the window system
// posted to it (the screen following a window's visibility, the destruction
// of closed windows) runs once each event has been handled.
#pragma once

#include "platform/window_system.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform {

/// The text size of an autosized label, which has no font to measure here:
/// every character (one UTF-8 code point) is this wide, whatever the font.
inline constexpr Twips headless_character_width = 105;
/// The text height of an autosized label: always one line of this height.
inline constexpr Twips headless_line_height = 225;
/// The sunken border of a picture box on each side; its scale units divide
/// the inner area, as on the real screen (two pixels).
inline constexpr Twips headless_picture_border = 30;

class HeadlessWindowSystem : public WindowSystem {
public:
    HeadlessWindowSystem(Services services, std::string program_title);

    /// A press and release of the left button over a label, as a user's click: raises the
    /// form's Click with `index` (-1 for a lone control). Returns whether it was raised: not
    /// when the program has ended or a handler waits, the window is not loaded or is hidden,
    /// or the control is no label or is hidden (itself or its frame or picture box). Throws
    /// OutOfRange, handling nothing, when the shown window has no such control.
    bool click(std::string_view window, std::string_view control, int index = -1);
    /// A user's resize of a shown window to an outer size: the window takes it exactly and
    /// Form_Resize is raised. Returns whether it was: not when the program has ended, the
    /// window is not loaded or is hidden, its frame is the fixed Splash frame, or the size is
    /// what it was already; nor while a handler waits, though the window takes the size.
    bool resize(std::string_view window, Twips width, Twips height);
    /// A shown window minimized, maximized or restored by the user: the state changes and
    /// Form_Resize is raised; the size stays (a window manager that also gives a new size is
    /// a resize after this). Returns whether it was raised, under the same conditions as
    /// resize, the state taking the place of the size.
    bool changeState(std::string_view window, WindowState state);
    /// One tick of a timer of a loaded window, shown or hidden: raises the form's Timer.
    /// Returns false, and handles nothing, when the program has ended, a handler waits (the
    /// tick is dropped, not made up), the window is not loaded or the timer is not enabled
    /// (any other control is never enabled). Throws
    /// OutOfRange when the loaded window has no such control.
    bool tick(std::string_view window, std::string_view timer);
    /// The user closes a shown window (title bar, keyboard): the window system closes it.
    /// While a handler waits in waitResponsive the request is not carried out but ends the
    /// wait, which returns false. Returns whether the request was taken: not when the program
    /// has ended, the window is not loaded or is hidden.
    bool requestClose(std::string_view window);
    /// Queues `event` (a call of click, tick, requestClose and the like, or the end of the
    /// work a handler waits for) as something that arrives from outside while the program is
    /// busy: the next waitResponsive that waits runs the queued events one by one, in the
    /// order posted, until its wait ends; what it has not run stays queued. Outside a wait
    /// nothing runs them. On the thread that drives this window system only.
    void post(std::function<void()> event);

    /// Whether a window of this name has been shown since this window system was made,
    /// including windows closed since.
    bool wasEverShown(std::string_view window) const;
    /// The frame a loaded window was made with. Throws std::logic_error when not loaded.
    FrameStyle frameStyle(std::string_view window) const;
    /// How often a timer of a loaded window ticks while enabled. Throws OutOfRange when the
    /// loaded window has no such control, std::logic_error when the window is not loaded.
    std::chrono::milliseconds interval(std::string_view window, std::string_view timer) const;
    /// Called with a window's name and true or false each time the program shows or hides
    /// the window (as isVisible changes), in the order it happens; showing a shown window or
    /// hiding a hidden one calls nothing. Replaces an earlier observer; an empty one stops it.
    void observeVisibility(std::function<void(const std::string&, bool)> observer);

    /// The screen, which follows the program's visibility from the event loop: the event
    /// loop comes round once each event above has been handled, and in each turn of a wait.
    /// Called with a window's name and true or false each time it appears on the screen or
    /// leaves it, in the order it happens. Replaces an earlier observer; an empty one stops it.
    void observeScreen(std::function<void(const std::string&, bool)> observer);
    /// When a timer of a loaded window is to tick next, counted from when it was asked;
    /// none while it is stopped, or while its own tick is being handled. Throws as interval.
    std::optional<std::chrono::milliseconds> nextTick(std::string_view window,
                                                      std::string_view timer) const;
    /// The event loop comes round, as after each event above: what the window system posted
    /// to it runs. Nothing while a handler is under way.
    void settle();

protected:
    void visibilityChanged(const std::string& window, bool visible) override;

private:
    Form& loaded(std::string_view window) const;
    /// The window that a user's event can reach: loaded and shown, while the program runs.
    Form* reachable(std::string_view window) const;

    std::set<std::string, std::less<>> ever_shown_;
    std::function<void(const std::string&, bool)> observer_;
};

/// A headless window system over `services`. `program_title` titles the report of an
/// untrapped error.
std::unique_ptr<HeadlessWindowSystem>
makeHeadlessWindowSystem(Services services, std::string program_title = "prjRss");

} // namespace platform
