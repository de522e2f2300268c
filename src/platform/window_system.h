// The window system the rest of the program relies on: windows addressed by
// name and loaded at most once, their controls addressed by name and index,
// and the events they raise. Handlers run on the one user-interface thread.
//
// Data flow: a Form supplies a WindowDef and its handlers; the window system
// (portable_window_system.h) has its backend (backend.h) build the native
// windows and controls from the definition on load, then calls Form_Load;
// clicks, ticks, size changes and closing come back as calls on the Form. An
// exception that leaves a handler is the untrapped-error route: it is reported
// through the message box and the program ends.
#pragma once

#include "platform/services.h"
#include "platform/window_definition.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class WindowSystem;
class Window;

/// A control of a loaded window. Geometry reads back exactly the value last set.
class Control {
public:
    virtual ~Control() = default;
    virtual std::string caption() const = 0;
    /// Shown as plain text. An autosized label takes the size of the text on one line.
    virtual void setCaption(std::string_view text) = 0;
    /// Links: the address that a click opens, which assistive technology may offer before
    /// the user follows the link; empty (as at creation) when a click opens nothing. Kept,
    /// and shown nowhere, by other controls.
    virtual std::string linkTarget() const = 0;
    virtual void setLinkTarget(std::string_view address) = 0;
    virtual Twips left() const = 0;
    virtual void setLeft(Twips value) = 0;
    virtual Twips top() const = 0;
    virtual void setTop(Twips value) = 0;
    virtual Twips width() const = 0;
    virtual void setWidth(Twips value) = 0;
    virtual Twips height() const = 0;
    virtual void setHeight(Twips value) = 0;
    virtual Twips x1() const = 0;
    virtual Twips y1() const = 0;
    virtual void setY1(Twips value) = 0;
    virtual Twips x2() const = 0;
    virtual void setX2(Twips value) = 0;
    virtual Twips y2() const = 0;
    virtual void setY2(Twips value) = 0;
    virtual bool visible() const = 0;
    virtual void setVisible(bool value) = 0;
    /// Timers: whether they tick.
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool value) = 0;
};

enum class WindowState { Normal, Minimized, Maximized };

/// A loaded window.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string caption() const = 0;
    virtual void setCaption(std::string_view text) = 0;
    /// Outer size, frame included.
    virtual Twips width() const = 0;
    /// Raises the form's Form_Resize before it returns (nested when called from it).
    virtual void setWidth(Twips value) = 0;
    virtual Twips height() const = 0;
    /// Raises the form's Form_Resize before it returns (nested when called from it).
    virtual void setHeight(Twips value) = 0;
    virtual WindowState state() const = 0;
    virtual bool visible() const = 0;
    /// A lone control; throws OutOfRange when the window has none of that name.
    virtual Control& control(std::string_view name) = 0;
    /// An element of an indexed set; throws OutOfRange when the element does not exist.
    virtual Control& control(std::string_view name, int index) = 0;
    /// Number of elements of an indexed set; 0 when there is none.
    virtual int count(std::string_view name) const = 0;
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
    explicit WindowSystem(Services services) : services_(std::move(services)) {}
    virtual ~WindowSystem() = default;
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    /// Makes a window known by its name; it is not loaded.
    virtual void define(const std::string& name, FormFactory factory) = 0;
    /// Creates the window with its controls and runs Form_Load, hidden. Nothing when loaded.
    /// An error from Form_Load goes on to the caller.
    virtual void load(std::string_view name) = 0;
    /// Show, hide and enable load the window first when it is not loaded.
    virtual void show(std::string_view name) = 0;
    virtual void hide(std::string_view name) = 0;
    virtual void enable(std::string_view name) = 0;
    /// Runs Form_Unload once and destroys the window; nothing when it is not loaded.
    /// When no window is left loaded the program ends with status 0.
    virtual void close(std::string_view name) = 0;
    virtual bool isLoaded(std::string_view name) const = 0;
    virtual bool isVisible(std::string_view name) const = 0;
    /// The loaded window's form, or nullptr.
    virtual Form* form(std::string_view name) const = 0;
    /// A public member of a window, read without loading it: empty when not loaded.
    std::string publicText(std::string_view name, std::string_view member) const;

    /// For a handler that waits for work on another thread: runs only the window system's
    /// own events (painting, the window manager) until `done`, asked often on this thread,
    /// returns true, or until the user asks to close a window. No handler of any form runs
    /// meanwhile: timer ticks that fall due are dropped, not made up, and so are clicks and
    /// other input. Returns false after a request to close: it is not carried out, the caller
    /// decides what it means. Returns true at once, running nothing, when `done` is true
    /// already.
    virtual bool waitResponsive(const std::function<bool()>& done) = 0;

    /// Starts the program: loads `startup`, shows it if still loaded, runs the
    /// event loop until the program ends. Returns the exit status.
    virtual int run(std::string_view startup) = 0;
    /// Whether the program has ended (no window left, or an untrapped error).
    virtual bool ended() const = 0;
    virtual int exitStatus() const = 0;

    Services& services() { return services_; }

protected:
    static void attach(Form& form, Window* window) { form.window_ = window; }

private:
    Services services_;
};

} // namespace platform
