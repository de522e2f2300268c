// The window system the rest of the program relies on: windows addressed by
// name and loaded at most once, their controls addressed by name and index,
// and the events they raise. Handlers run on the one user-interface thread.
// Its rules are written once, here, whatever draws the windows:
//
// - A window loads at most once, hidden; show, hide and enable load it first;
//   the first show raises Form_Resize.
// - Visibility is the program's at once (isVisible, Window::visible); the
//   screen follows from the event loop with the last state asked for, so a
//   window hidden and shown again in one handler is mapped once, and one shown
//   and hidden again never appears.
// - Close runs Form_Unload once (a close from inside it does nothing), hides
//   the window and stops its timers at once; the window is destroyed once no
//   handler of the program runs. With no window left loaded the program ends
//   with status 0.
// - Every handler that an input raises runs through dispatch: an exception
//   that leaves it is the untrapped-error route (logged with its kind,
//   reported through the message box, every window hidden and every timer
//   stopped, status 1, no later event handled).
// - While a handler waits (waitResponsive) no handler runs; a close request
//   ends the wait instead of closing, and the wait says so.
// - A timer ticks on its schedule; ticks that fall due while a handler runs
//   are not queued behind it but made up afterwards, one with each later tick
//   (two steps, drawn in between), so painting is never starved by ticks and
//   a busy moment delays a timer only until it has caught up.
// - Controls keep their state (geometry, captions, visibility) exactly as set,
//   in their container's units; autosized labels take their text's size.
//
// Data flow: a Form supplies a WindowDef and its handlers; on load the window
// system has its backend (backend.h), the native layer of one platform, build
// the native windows and controls from the definition, then calls Form_Load;
// clicks, ticks, size changes and closing come back from the backend's event
// loop as calls on the Form, each through dispatch.
#pragma once

#include "platform/services.h"
#include "platform/window_definition.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class WindowSystem;
class Window;
class Form;
class Backend;
class NativeWindow;
class NativeControl;

/// Who says that a timer's tick is due.
enum class TickSource {
    /// The system's timer, when the delay asked for is up, or later when the program
    /// was busy: a tick that comes a whole interval late or more is made up for.
    Timer,
    /// The caller of a backend that keeps no time (the headless one): each tick is due
    /// when it is delivered.
    Caller,
};

/// A control of a loaded window. Geometry reads back exactly the value last set.
class Control {
public:
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    std::string caption() const { return text_; }
    /// Shown as plain text. An autosized label takes the size of the text on one line.
    void setCaption(std::string_view text);
    /// Links: the address that a click opens, which assistive technology may offer before
    /// the user follows the link; empty (as at creation) when a click opens nothing. Kept,
    /// and shown nowhere, by other controls.
    std::string linkTarget() const { return link_target_; }
    void setLinkTarget(std::string_view address);
    Twips left() const { return left_; }
    void setLeft(Twips value) { set(left_, value); }
    Twips top() const { return top_; }
    void setTop(Twips value) { set(top_, value); }
    Twips width() const { return width_; }
    void setWidth(Twips value) { set(width_, value); }
    Twips height() const { return height_; }
    void setHeight(Twips value) { set(height_, value); }
    Twips x1() const { return x1_; }
    Twips y1() const { return y1_; }
    void setY1(Twips value) { set(y1_, value); }
    Twips x2() const { return x2_; }
    void setX2(Twips value) { set(x2_, value); }
    Twips y2() const { return y2_; }
    void setY2(Twips value) { set(y2_, value); }
    bool visible() const { return visible_; }
    void setVisible(bool value);
    /// Timers: whether they tick.
    bool enabled() const { return enabled_; }
    void setEnabled(bool value);

private:
    friend class Window;
    friend class WindowSystem;
    using Clock = std::chrono::steady_clock;

    /// The control numbered `number` (its position in the window's definition), inside
    /// `container` (nullptr: the client area), whose scale units are that many twips.
    Control(Window& window, const ControlDef& definition, std::size_t number, Control* container,
            float twips_per_unit_x, float twips_per_unit_y);
    /// Gives it its native side, placed and shown as defined.
    void attach(std::unique_ptr<NativeControl> native);
    bool isProgressBar() const {
        return def_.kind == ControlKind::PictureBox && def_.role == ControlRole::ProgressBar;
    }
    /// How far, 0 to 100, the children of a progress bar reach across it.
    double progress(const std::vector<std::unique_ptr<Control>>& controls) const;
    /// A tick of a timer: its handler runs through the window, then the next tick is asked
    /// for on the schedule. The backend has none queued meanwhile, so ticks that fall due
    /// while the program is busy do not pile up behind it; from the system's timer, each
    /// later tick makes up one of them by running the handler twice, until none is owed.
    bool tick(TickSource source);
    void set(Twips& field, Twips value) {
        field = value;
        place();
    }
    void place();
    std::chrono::milliseconds interval() const {
        return std::chrono::milliseconds(std::max(1, def_.interval_ms));
    }

    Window& window_;
    ControlDef def_;
    std::size_t number_;
    Control* container_;
    float twips_per_unit_x_;
    float twips_per_unit_y_;
    std::unique_ptr<NativeControl> native_;
    Twips left_, top_, width_, height_;
    Twips x1_, y1_, x2_, y2_;
    std::string text_;
    std::string link_target_;
    bool visible_;
    bool enabled_ = false; ///< timers start stopped; their form enables them
    Clock::time_point due_{};
    /// The timer's ticks that fell due while the program was busy and are still to be
    /// made up, one with each tick; at most max_missed, so that after a long stall (a
    /// suspended machine) the steps do not race for long.
    unsigned missed_ = 0;
    static constexpr unsigned max_missed = 100;
    /// Counts the starts of a timer, so that a tick's handler that restarts it is seen.
    unsigned starts_ = 0;
};

enum class WindowState { Normal, Minimized, Maximized };

/// A loaded window.
class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::string caption() const { return caption_; }
    void setCaption(std::string_view text);
    /// Outer size, frame included.
    Twips width() const { return width_; }
    /// Raises the form's Form_Resize before it returns (nested when called from it).
    void setWidth(Twips value);
    Twips height() const { return height_; }
    /// Raises the form's Form_Resize before it returns (nested when called from it).
    void setHeight(Twips value);
    WindowState state() const;
    bool visible() const { return shown_; }
    /// A lone control; throws OutOfRange when the window has none of that name.
    Control& control(std::string_view name) { return control(name, -1); }
    /// An element of an indexed set; throws OutOfRange when the element does not exist.
    Control& control(std::string_view name, int index);
    /// Number of elements of an indexed set; 0 when there is none.
    int count(std::string_view name) const;

private:
    friend class Control;
    friend class WindowSystem;
    /// What the native window reports to (backend.h's WindowInput), handed on to this window.
    class Input;

    /// Has the backend make the native window and its controls, hidden.
    Window(WindowSystem& system, std::unique_ptr<Form> form);
    Form& form() { return *form_; }
    const std::string& name() const;
    /// Shows or hides the window as the program sees it, at once; the screen follows from
    /// the event loop, with the last state asked for.
    void setShown(bool shown);
    /// Hides the window on the screen too, at once: it is going away, or an error report is
    /// to stand alone.
    void hideNow();
    void stopTimers();
    /// A child of `box`, a progress bar, moved.
    void progressMoved(Control& box);
    bool timerRaised(const std::string& timer);
    void raiseResize();
    void build(const WindowDef& def);
    /// Form_Resize for a change that came from outside the program.
    bool layOut();
    void updateScreen();
    bool clicked(std::size_t control);
    bool resized(Twips outer_width, Twips outer_height);
    bool closeRequested();

    WindowSystem& system_;
    // The form goes last: its destructor may still reach the window.
    std::unique_ptr<Form> form_;
    // The native window reports to it until it is gone.
    std::unique_ptr<Input> input_;
    std::unique_ptr<NativeWindow> native_;
    // The controls' native sides go before the window's.
    std::vector<std::unique_ptr<Control>> controls_; ///< in definition order
    std::string caption_;
    Twips width_ = 0;
    Twips height_ = 0;
    bool built_ = false;
    bool shown_once_ = false;
    bool shown_ = false;
    bool screen_update_posted_ = false;
};

/// A window's definition and behaviour. One instance lives while its window is loaded.
class Form {
public:
    explicit Form(WindowSystem& system) : system_(system) {}
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    virtual const WindowDef& definition() const = 0;
    virtual void Form_Load() {}
    virtual void Form_Resize() {}
    /// Closing is never refused.
    virtual void Form_Unload() {}
    /// A click on a control; `index` is -1 for a lone control.
    virtual void Click(std::string_view /*control*/, int /*index*/) {}
    virtual void Timer(std::string_view /*timer*/) {}
    /// A public text member, read by other windows; empty when it has none of that name.
    virtual std::string publicText(std::string_view /*member*/) const { return {}; }

    WindowSystem& system() const { return system_; }
    /// This form's window; valid from before Form_Load until the window is closed.
    Window& window() const { return *window_; }

private:
    friend class WindowSystem;
    WindowSystem& system_;
    Window* window_ = nullptr;
};

using FormFactory = std::function<std::unique_ptr<Form>(WindowSystem&)>;

class WindowSystem {
public:
    /// Draws through `backend`. `program_title` titles the report of an untrapped error.
    WindowSystem(Services services, std::unique_ptr<Backend> backend, std::string program_title);
    /// Destroys every window, the loaded ones first: a form's destructor may still reach
    /// the others.
    virtual ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    /// Makes a window known by its name; it is not loaded.
    void define(const std::string& name, FormFactory factory);
    /// Creates the window with its controls and runs Form_Load, hidden. Nothing when loaded.
    /// An error from Form_Load goes on to the caller; a name that was never defined is a
    /// fault of the program (std::logic_error).
    void load(std::string_view name);
    /// Show, hide and enable load the window first when it is not loaded.
    void show(std::string_view name);
    void hide(std::string_view name);
    void enable(std::string_view name);
    /// Runs Form_Unload once and destroys the window; nothing when it is not loaded.
    /// When no window is left loaded the program ends with status 0.
    void close(std::string_view name);
    bool isLoaded(std::string_view name) const;
    bool isVisible(std::string_view name) const;
    /// The loaded window's form, or nullptr.
    Form* form(std::string_view name) const;
    /// A public member of a window, read without loading it: empty when not loaded.
    std::string publicText(std::string_view name, std::string_view member) const;

    /// For a handler that waits for work on another thread: runs only the window system's
    /// own events (painting, the window manager) until `done`, asked often on this thread,
    /// returns true, or until the user asks to close a window. No handler of any form runs
    /// meanwhile: timer ticks that fall due are dropped, not made up, and so are clicks and
    /// other input. Returns false after a request to close: it is not carried out, the caller
    /// decides what it means. Returns true at once, running nothing, when `done` is true
    /// already.
    bool waitResponsive(const std::function<bool()>& done);

    /// Starts the program: loads `startup`, shows it if still loaded, runs the
    /// event loop until the program ends. Returns the exit status.
    int run(std::string_view startup);
    /// Whether the program has ended (no window left, or an untrapped error).
    bool ended() const { return ended_; }
    int exitStatus() const { return status_; }

    Services& services() { return services_; }

    /// The native side of a window or control of this window system; nullptr for a timer.
    static NativeWindow& nativeOf(Window& window);
    static NativeControl* nativeOf(Control& control);
    /// A control's number: its position in its window's definition.
    static std::size_t numberOf(const Control& control);

protected:
    Backend& backend() { return *backend_; }
    const Backend& backend() const { return *backend_; }
    /// Whether a handler of the program is under way (or waits).
    bool handling() const { return depth_ > 0; }
    /// Told each time a window's visibility as the program sees it changes, at once.
    virtual void visibilityChanged(const std::string& /*window*/, bool /*visible*/) {}

private:
    friend class Window;
    /// While it lives a handler is under way: nothing closed is destroyed meanwhile.
    class Running;

    Window* find(std::string_view name) const;
    /// Runs one handler that an input raised; an error that leaves it ends the program.
    /// False when nothing ran: the program had ended, or a handler waits.
    bool dispatch(const std::string& what, const std::function<void()>& handler);
    void untrapped(const std::string& what, const std::string& kind, const std::string& message);
    void end(int status);
    /// Destroys the closed windows, when no handler is under way.
    void bury();

    Services services_;
    std::unique_ptr<Backend> backend_;
    std::string program_title_;
    std::map<std::string, FormFactory, std::less<>> factories_;
    std::vector<std::unique_ptr<Window>> loaded_;
    /// Closed, and destroyed at the next bury: one of their handlers may still be running.
    std::vector<std::unique_ptr<Window>> closed_;
    /// The windows whose Form_Unload runs now.
    std::set<const Window*> closing_;
    int depth_ = 0;
    /// How many handlers wait in waitResponsive, and whether a close came meanwhile.
    int holding_ = 0;
    bool close_requested_ = false;
    bool ended_ = false;
    int status_ = 0;
};

} // namespace platform
