// The window system, written once over a native layer (backend.h): the rules
// that the windows' logic relies on, whatever draws the windows.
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
// - A timer ticks on its schedule; a tick that falls due while a handler runs
//   is not queued again but dropped, so painting is never starved by ticks.
// - Controls keep their state (geometry, captions, visibility) exactly as set,
//   in their container's units; autosized labels take their text's size.
#pragma once

#include "platform/backend.h"
#include "platform/window_system.h"
#include "platform/window_table.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class PortableWindowSystem : public WindowSystem {
public:
    /// `program_title` titles the report of an untrapped error.
    PortableWindowSystem(Services services, std::unique_ptr<Backend> backend,
                         std::string program_title);
    ~PortableWindowSystem() override;

    void define(const std::string& name, FormFactory factory) override;
    void load(std::string_view name) override;
    void show(std::string_view name) override;
    void hide(std::string_view name) override;
    void enable(std::string_view name) override;
    void close(std::string_view name) override;
    bool isLoaded(std::string_view name) const override;
    bool isVisible(std::string_view name) const override;
    Form* form(std::string_view name) const override;
    bool waitResponsive(const std::function<bool()>& done) override;
    int run(std::string_view startup) override;
    bool ended() const override { return ended_; }
    int exitStatus() const override { return status_; }

    const std::string& programTitle() const { return program_title_; }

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
    class LoadedWindow;
    class LoadedControl;
    /// While it lives a handler is under way: nothing closed is destroyed meanwhile.
    class Running;

    LoadedWindow* find(std::string_view name) const;
    /// Runs one handler that an input raised; an error that leaves it ends the program.
    /// False when nothing ran: the program had ended, or a handler waits.
    bool dispatch(const std::string& what, const std::function<void()>& handler);
    void untrapped(const std::string& what, const std::string& kind, const std::string& message);
    void end(int status);
    /// Destroys the closed windows, when no handler is under way.
    void bury();

    std::unique_ptr<Backend> backend_;
    std::string program_title_;
    WindowTable<LoadedWindow> windows_;
    int depth_ = 0;
    /// How many handlers wait in waitResponsive, and whether a close came meanwhile.
    int holding_ = 0;
    bool close_requested_ = false;
    bool ended_ = false;
    int status_ = 0;
};

} // namespace platform
