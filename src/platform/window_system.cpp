/*
 * Turns window definitions into live windows and carries what the backend reports back to the
 * forms. A click, tick, size change or close request enters through Window::Input, and its handler
 * then runs inside WindowSystem::dispatch, which refuses it once the program has ended or while a
 * handler waits, and turns an escaping exception into the end of the program. Setters called by
 * forms go the other way: they record the new value first and then push it to the native side. Two
 * counters shared by all windows hold this together: depth_ delays the destruction of closed
 * windows while handlers run, and holding_ shuts dispatch during a wait.
 */
#include "platform/window_system.h"

#include "platform/backend.h"
#include "platform/errors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {

// A scope guard around depth_. It counts rather than flags, because handlers nest: a setWidth
// inside a click handler goes from 1 to 2 and back to 1, and bury still holds off until the outer
// one has left.
class WindowSystem::Running {
public:
    explicit Running(WindowSystem& system) : system_(system) { ++system_.depth_; }
    ~Running() { --system_.depth_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    WindowSystem& system_;
};

// --- Controls --------------------------------------------------------------------

Control::Control(Window& window, const ControlDef& definition, std::size_t number,
                 Control* container, float twips_per_unit_x, float twips_per_unit_y)
    : window_(window), def_(definition), number_(number), container_(container),
      twips_per_unit_x_(twips_per_unit_x), twips_per_unit_y_(twips_per_unit_y),
      left_(definition.left), top_(definition.top), width_(definition.width),
      height_(definition.height), x1_(definition.x1), y1_(definition.y1), x2_(definition.x2),
      y2_(definition.y2), text_(definition.text), visible_(definition.visible) {}

// Defined here and not in the header, where NativeControl is only declared and a unique_ptr to it
// could not be destroyed.
Control::~Control() = default;

// A control without a native side is valid. Its setters then only record values, which is why they
// test native_ first.
void Control::attach(std::unique_ptr<NativeControl> native) {
    native_ = std::move(native);
    if (!native_)
        return;
    place();
    native_->setVisible(visible_);
}

// Reach and width must be in the same unit, the one the children are placed in. With scale_width
// 100, a child at left 0 with width 40 reaches 40 of 100, so the result is 40. Without a scale the
// children are in twips and are compared with the width left inside both insets.
double Control::progress(const std::vector<std::unique_ptr<Control>>& controls) const {
    const Twips inner_width = def_.width - 2 * native_->inset();
    const Twips across = def_.scale_width > 0 ? def_.scale_width : inner_width;
    Twips reach = 0;
    for (const auto& control : controls) {
        if (control->container_ == this)
            reach = std::max(reach, control->left_ + control->width_);
    }
    return static_cast<double>(reach / across) * 100.0;
}

void Control::setLinkTarget(std::string_view address) {
    link_target_ = std::string(address);
    if (native_)
        native_->setLinkTarget(address);
}

void Control::setVisible(bool value) {
    visible_ = value;
    if (native_)
        native_->setVisible(value);
}

// Converts container units to twips on the way out only, so the stored fields keep the exact
// values set. At 29.4 twips per unit, left 10 and width 40 are passed as the edges 294 and 1470,
// not as a position and a size.
void Control::place() {
    if (!native_)
        return;
    if (def_.kind == ControlKind::Line) {
        native_->placeLine(x1_ * twips_per_unit_x_, y1_ * twips_per_unit_y_,
                           x2_ * twips_per_unit_x_, y2_ * twips_per_unit_y_);
    } else {
        native_->place(left_ * twips_per_unit_x_, top_ * twips_per_unit_y_,
                       (left_ + width_) * twips_per_unit_x_, (top_ + height_) * twips_per_unit_y_);
    }
    // While the window is being built the bar is told once, at the end.
    if (container_ && container_->isProgressBar() && window_.built_)
        window_.progressMoved(*container_);
}

void Control::setCaption(std::string_view text) {
    text_ = std::string(text);
    if (!native_)
        return;
    native_->setText(text);
    if (def_.kind != ControlKind::Label || !def_.autosize)
        return;
    // The measured size is divided back into container units because place multiplies by the same
    // factors again. At 20 twips per unit, a text 600 wide is stored as width 30.
    const TextSize size = native_->measure(text);
    width_ = size.width / twips_per_unit_x_;
    height_ = size.height / twips_per_unit_y_;
    place();
}

// Calls that change nothing return early, so enabling a running timer again does not restart its
// schedule. Window::stopTimers relies on other kinds of control being ignored here.
void Control::setEnabled(bool value) {
    if (def_.kind != ControlKind::Timer || value == enabled_)
        return;
    enabled_ = value;
    NativeWindow& native = *window_.native_;
    if (!value) {
        native.stopTimer(number_);
        return;
    }
    // A handler that stops and restarts its own timer leaves enabled_ true again, so tick compares
    // this count to notice. The fresh start also drops any ticks still owed.
    ++starts_;
    missed_ = 0;
    due_ = Clock::now() + interval();
    native.startTimer(number_, interval());
}

// The native timer is asked for one delay at a time, and the next request comes only after the
// handler has returned. A handler may close its own window: that disables the timer, and the
// window itself lasts beyond this call, since bury runs at the earliest from a later dispatch or
// the event loop. The result says whether a handler ran.
bool Control::tick(TickSource source) {
    if (!enabled_)
        return false;
    const unsigned start = starts_;
    // A tick that comes early, or one a caller delivers, starts the schedule afresh.
    due_ = source == TickSource::Caller ? Clock::now() : std::min(due_, Clock::now());
    bool raised = window_.timerRaised(def_.name);
    // Stopped, or stopped and started again, by the handler: nothing more to ask for.
    if (!enabled_ || start != starts_)
        return raised;
    // One tick missed while the program was busy is made up with this one, so that a
    // busy moment delays the timer's steps only until they have caught up; the event
    // loop still runs between any two made-up ticks.
    if (missed_ > 0 && source == TickSource::Timer) {
        // Taken off before the handler runs. A restart inside it sets missed_ to 0, and
        // subtracting after that would wrap the unsigned count.
        --missed_;
        // Each step is seen, as the event loop draws between any two ticks.
        window_.native_->paintNow();
        // The call stands on the left of the || so that it runs even when raised is already true.
        raised = window_.timerRaised(def_.name) || raised;
        if (!enabled_ || start != starts_)
            return raised;
    }
    // Read after the handlers, so the time they took counts as lateness.
    const Clock::time_point now = Clock::now();
    due_ += interval();
    // Leaves due_ at the first step still in the future, counting those passed over. With an
    // interval of 100 ms, a tick due at 1000 whose handler ends at 1250 moves due_ to 1100, then
    // 1200 and 1300, so two ticks are owed and the next delay is 50 ms.
    while (due_ <= now) {
        due_ += interval();
        if (source == TickSource::Timer)
            missed_ = std::min(missed_ + 1, max_missed);
    }
    // Rounded up, because a delay cut short would bring the tick before due_, and an early tick
    // moves the whole schedule forward. The loop above has left due_ later than now, so the delay
    // is at least 1 ms.
    window_.native_->startTimer(number_, std::chrono::ceil<std::chrono::milliseconds>(due_ - now));
    return raised;
}

// --- Windows ---------------------------------------------------------------------

class Window::Input : public WindowInput {
public:
    explicit Input(Window& window) : window_(window) {}

    bool inputClick(std::size_t control) override { return window_.clicked(control); }
    bool inputResize(Twips outer_width, Twips outer_height) override {
        return window_.resized(outer_width, outer_height);
    }
    bool inputStateChange() override { return window_.layOut(); }
    bool inputCloseRequest() override { return window_.closeRequested(); }
    bool inputTick(std::size_t control, TickSource source) override {
        return window_.controls_.at(control)->tick(source);
    }

private:
    Window& window_;
};

// The input object must exist before the native window, which is given a reference to it. When the
// backend reports no outer size, the definition's client size remains as the window's width and
// height.
Window::Window(WindowSystem& system, std::unique_ptr<Form> form)
    : system_(system), form_(std::move(form)), input_(std::make_unique<Input>(*this)) {
    const WindowDef& def = form_->definition();
    width_ = def.client_width;
    height_ = def.client_height;
    native_ = system_.backend_->createWindow(def, *input_);
    if (const std::optional<OuterSize> outer = native_->outerSize()) {
        width_ = outer->width;
        height_ = outer->height;
    }
    build(def);
}

Window::~Window() = default;

const std::string& Window::name() const {
    return form_->definition().name;
}

// However often the state flips before the event loop runs, a single update is posted, and it
// reads shown_ only when it runs.
void Window::setShown(bool shown) {
    if (shown_ == shown)
        return;
    shown_ = shown;
    system_.visibilityChanged(name(), shown);
    if (screen_update_posted_)
        return;
    screen_update_posted_ = true;
    // The task carries the name and not a pointer, because the window may be closed and destroyed
    // before it runs. It then finds nothing, or a newer window of that name, which just applies
    // its own state.
    system_.backend_->post([&system = system_, name = name()] {
        if (Window* window = system.find(name))
            window->updateScreen();
    });
}

// An update posted earlier may still run after this. It applies shown_, by then false, so the
// window does not come back.
void Window::hideNow() {
    if (shown_) {
        shown_ = false;
        system_.visibilityChanged(name(), false);
    }
    native_->setVisible(false);
}

void Window::stopTimers() {
    for (auto& control : controls_)
        control->setEnabled(false);
}

void Window::progressMoved(Control& box) {
    box.native_->setProgress(box.progress(controls_));
}

bool Window::timerRaised(const std::string& timer) {
    return system_.dispatch("handling the timer " + timer, [&] { form_->Timer(timer); });
}

void Window::setCaption(std::string_view text) {
    caption_ = std::string(text);
    native_->setCaption(text);
}

// The new size is stored before Form_Resize runs, so the handler reads it.
void Window::setWidth(Twips value) {
    width_ = value;
    native_->resize(width_, height_);
    raiseResize();
}

void Window::setHeight(Twips value) {
    height_ = value;
    native_->resize(width_, height_);
    raiseResize();
}

WindowState Window::state() const {
    return native_->state();
}

// Name and index must both match, so asking for a lone control does not find an element of a set
// with the same name. A failed search for element 3 of "lamp" reports "lamp(3)".
Control& Window::control(std::string_view name, int index) {
    for (auto& control : controls_) {
        if (control->def_.name == name && control->def_.index == index)
            return *control;
    }
    std::string what(name);
    if (index >= 0)
        what += "(" + std::to_string(index) + ")";
    throw Error(ErrorKind::OutOfRange, "the window " + this->name() + " has no control " + what);
}

// Counts elements and does not look for the highest index: a set with the indexes 0, 1 and 5 gives
// 3.
int Window::count(std::string_view name) const {
    return static_cast<int>(std::count_if(controls_.begin(), controls_.end(), [&](const auto& c) {
        return c->def_.name == name && c->def_.index >= 0;
    }));
}

bool Window::clicked(std::size_t control) {
    const ControlDef& def = controls_.at(control)->def_;
    const std::string clicked = def.name;
    const int index = def.index;
    return system_.dispatch("handling a click on " + clicked,
                            [&] { form_->Click(clicked, index); });
}

// Only records the size, since the native window already has it. Calling resize here, as setWidth
// does, would send it back.
bool Window::resized(Twips outer_width, Twips outer_height) {
    width_ = outer_width;
    height_ = outer_height;
    return layOut();
}

// During a wait dispatch would refuse the close, so the request is left as a flag that ends the
// loop in waitResponsive.
bool Window::closeRequested() {
    if (system_.holding_ > 0) {
        system_.close_requested_ = true;
        return true;
    }
    const std::string closing = name();
    return system_.dispatch("closing " + closing, [&] { system_.close(closing); });
}

// Bypasses dispatch, unlike layOut: the call comes from program code already under way, so an
// exception goes to that caller and it also works while dispatch is shut.
void Window::raiseResize() {
    const WindowSystem::Running running(system_);
    form_->Form_Resize();
}

bool Window::layOut() {
    return system_.dispatch("laying out " + name(), [&] { form_->Form_Resize(); });
}

void Window::updateScreen() {
    // Cleared before anything else, so that a later setShown posts a new update.
    screen_update_posted_ = false;
    native_->setVisible(shown_);
}

void Window::build(const WindowDef& def) {
    const std::size_t total = def.controls.size();
    std::vector<std::unique_ptr<Control>> made(total);
    struct Inside {
        Control* holder;
        float twips_per_unit_x;
        float twips_per_unit_y;
    };
    // The empty name stands for the client area, with no holder and one twip to the unit, so
    // top-level controls need no special case.
    std::map<std::string, Inside, std::less<>> containers{{"", {nullptr, 1, 1}}};
    // Containers come before their children in a definition only by accident, so the list
    // is passed over until every control has found its place; each pass makes only what
    // goes into containers made before it, so that the children of one container are made
    // together, bottom first, and each lies on top of those made before it.
    std::vector<std::size_t> pending;
    // Runs from the last definition to the first, because definitions list the topmost control
    // first. The test comes before the decrement, so three controls give 2, 1, 0 and an empty list
    // gives none.
    for (std::size_t number = total; number-- > 0;)
        pending.push_back(number);
    while (!pending.empty()) {
        // A copy, so that containers made in this pass do not count until the next. With a label
        // in a box as 0, the box as 1 and a top-level label as 2, the first pass makes 2 and 1,
        // and the second makes 0.
        const auto ready = containers;
        const std::size_t before = pending.size();
        std::erase_if(pending, [&](std::size_t number) {
            const ControlDef& control = def.controls[number];
            const auto where = ready.find(control.container);
            if (where == ready.end())
                return false;
            const Inside& inside = where->second;
            std::unique_ptr<Control> held(new Control(*this, control, number, inside.holder,
                                                      inside.twips_per_unit_x,
                                                      inside.twips_per_unit_y));
            held->attach(native_->createControl(
                control, number, inside.holder ? inside.holder->native_.get() : nullptr));
            if (control.kind == ControlKind::PictureBox) {
                // The inset is lost on both sides. A box 3000 wide with an inset of 30 has 2940
                // inside, and a scale_width of 100 then makes one unit 29.4 twips.
                const Twips inset = held->native_->inset();
                const Twips inner_width = control.width - 2 * inset;
                const Twips inner_height = control.height - 2 * inset;
                containers[control.name] = {
                    held.get(), control.scale_width > 0 ? inner_width / control.scale_width : 1,
                    control.scale_height > 0 ? inner_height / control.scale_height : 1};
            } else if (control.kind == ControlKind::Frame) {
                containers[control.name] = {held.get(), 1, 1};
            }
            // Stored under its definition number, whatever the order of making, because the
            // backend names controls by that number. Moving the pointer leaves the control where
            // it is, so the holder pointers in containers stay valid.
            made[number] = std::move(held);
            return true;
        });
        // A pass that makes nothing would repeat for ever. Besides an unknown container name, this
        // catches two boxes that each name the other as container.
        if (pending.size() == before)
            throw Error(ErrorKind::InvalidArgument, "the window " + def.name + " places " +
                                                        def.controls[pending.back()].name +
                                                        " in a container it does not have");
    }
    // Until now controls_ was empty and progress would have found no children, which is why place
    // leaves the bars alone until built_ is set.
    controls_ = std::move(made);
    built_ = true;
    for (auto& control : controls_) {
        if (control->isProgressBar())
            progressMoved(*control);
    }
}

// --- The window system -----------------------------------------------------------

WindowSystem::WindowSystem(Services services, std::unique_ptr<Backend> backend,
                           std::string program_title)
    : services_(std::move(services)), backend_(std::move(backend)),
      program_title_(std::move(program_title)) {}

WindowSystem::~WindowSystem() {
    // Left to the members' own order of destruction, closed_ would go before loaded_.
    loaded_.clear();
    closed_.clear();
}

NativeWindow& WindowSystem::nativeOf(Window& window) {
    return *window.native_;
}

NativeControl* WindowSystem::nativeOf(Control& control) {
    return control.native_.get();
}

std::size_t WindowSystem::numberOf(const Control& control) {
    return control.number_;
}

// Closed windows are not found even while they still exist, so the same name can be loaded anew at
// once. The pointer survives changes to loaded_, which holds the windows through unique_ptr.
Window* WindowSystem::find(std::string_view name) const {
    for (const auto& window : loaded_) {
        if (window->name() == name)
            return window.get();
    }
    return nullptr;
}

void WindowSystem::define(const std::string& name, FormFactory factory) {
    factories_[name] = std::move(factory);
}

void WindowSystem::load(std::string_view name) {
    if (find(name))
        return;
    const auto factory = factories_.find(name);
    if (factory == factories_.end())
        throw std::logic_error("no window is named " + std::string(name));
    std::unique_ptr<Window> window(new Window(*this, factory->second(*this)));
    // Set only after the window is built, so a form's constructor cannot use window(). The window
    // also joins loaded_ before Form_Load, so the handler can reach it by name.
    window->form().window_ = window.get();
    loaded_.push_back(std::move(window));
    Form& form = loaded_.back()->form();
    const Running running(*this);
    form.Form_Load();
}

void WindowSystem::show(std::string_view name) {
    load(name);
    // Looked up again because Form_Load may have closed the window.
    Window* window = find(name);
    if (!window)
        return;
    const bool first = !window->shown_once_;
    // Set before Form_Resize is raised, so that a show from inside that handler does not raise it
    // a second time.
    window->shown_once_ = true;
    window->setShown(true);
    if (first)
        window->raiseResize();
}

void WindowSystem::hide(std::string_view name) {
    load(name);
    if (Window* window = find(name))
        window->setShown(false);
}

void WindowSystem::enable(std::string_view name) {
    load(name);
    if (Window* window = find(name))
        window->native_->enable();
}

void WindowSystem::close(std::string_view name) {
    const Running running(*this);
    Window* window = find(name);
    if (!window || closing_.count(window))
        return;
    // The window is still in loaded_ during Form_Unload, so the handler can use it by name, and
    // this mark stops a nested close. The handler may also load or close other windows, so the
    // position in loaded_ is looked up only afterwards.
    closing_.insert(window);
    window->form().Form_Unload();
    closing_.erase(window);
    window->stopTimers();
    window->hideNow();
    // The form may be running one of its own handlers right now; it is destroyed once
    // control is back in the event loop.
    const auto entry = std::find_if(loaded_.begin(), loaded_.end(),
                                    [&](const auto& held) { return held.get() == window; });
    // Moved to closed_ before the emptied slot is erased; erasing the entry directly would destroy
    // the window under a handler that may still be running.
    closed_.push_back(std::move(*entry));
    loaded_.erase(entry);
    backend_->post([this] { bury(); });
    if (loaded_.empty())
        end(0);
}

bool WindowSystem::isLoaded(std::string_view name) const {
    return find(name) != nullptr;
}

bool WindowSystem::isVisible(std::string_view name) const {
    const Window* window = find(name);
    return window && window->visible();
}

Form* WindowSystem::form(std::string_view name) const {
    Window* window = find(name);
    return window ? &window->form() : nullptr;
}

std::string WindowSystem::publicText(std::string_view name, std::string_view member) const {
    const Form* loaded = form(name);
    if (!loaded)
        return {};
    return loaded->publicText(member);
}

int WindowSystem::run(std::string_view startup) {
    // Loading goes through dispatch so that an error in Form_Load is reported like that of any
    // handler. The check before show matters because show would load a window again that Form_Load
    // had closed.
    dispatch("starting the program", [&] {
        load(startup);
        if (isLoaded(startup))
            show(startup);
    });
    // Startup may already have ended the program, by an error or by closing its last window, and
    // the event loop is then not entered.
    if (ended_)
        return status_;
    backend_->run();
    return status_;
}

bool WindowSystem::waitResponsive(const std::function<bool()>& done) {
    if (done())
        return true;
    struct Hold {
        WindowSystem& system;
        // The waiting handler is still under way: nothing is destroyed under it.
        Running running{system};
        explicit Hold(WindowSystem& held) : system(held) { ++system.holding_; }
        ~Hold() { --system.holding_; }
    } hold(*this);
    // `done` cannot wake the backend, so the pump returns often to ask it.
    while (!done() && !close_requested_)
        backend_->pump();
    // Resets the flag for the next wait. A close request wins even if the work finished during the
    // same pump.
    return !std::exchange(close_requested_, false);
}

bool WindowSystem::dispatch(const std::string& what, const std::function<void()>& handler) {
    if (ended_ || holding_ > 0)
        return false;
    // Must come before the guard below, which raises depth_ and would make bury do nothing.
    bury();
    const Running running(*this);
    try {
        handler();
    } catch (const Error& error) {
        untrapped(what, std::string(describe(error.kind())), error.what());
    } catch (const std::exception& error) {
        untrapped(what, "Error", error.what());
    }
    // True means that the handler ran, even if it ended in an error.
    return true;
}

void WindowSystem::untrapped(const std::string& what, const std::string& kind,
                             const std::string& message) {
    // The user is told what failed; where in the program it happened is for the log.
    std::fprintf(stderr, "%s: %s (while %s)\n", kind.c_str(), message.c_str(), what.c_str());
    for (const auto& window : loaded_) {
        window->stopTimers();
        window->hideNow();
    }
    // Set before the message box opens, so that dispatch refuses input arriving while it is up.
    ended_ = true;
    status_ = 1;
    services().message_box->showError(message, program_title_);
    backend_->quit();
}

void WindowSystem::end(int status) {
    ended_ = true;
    status_ = status;
    backend_->quit();
}

// Calling it too early does no harm: with a handler under way it leaves closed_ alone, and the
// next outermost dispatch tries again.
void WindowSystem::bury() {
    if (depth_ == 0)
        closed_.clear();
}

} // namespace platform
