/*
 * Each event method finds the form, checks that the event can reach it, hands it to the window's
 * WindowInput and then settles. The backend holds two queues: calls the window system posted, run
 * by run, settle and pump, and events the caller posted, which pump alone takes, one per turn.
 * Native windows and controls keep just what the checks and queries read back, such as visibility,
 * state and pending ticks. A window passes its visibility changes through the backend to the
 * screen observer.
 */
#include "platform/headless/headless_window_system.h"

#include "platform/backend.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

namespace platform {
namespace {

/// Characters of UTF-8 text: every byte that does not continue a sequence.
int codePoints(std::string_view text) {
    // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them. The
    // two bytes C3 A9 count as one character: C3 gives C0 and is counted, A9 gives 80 and is not.
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

class HeadlessControl : public NativeControl {
public:
    HeadlessControl(const ControlDef& def, const HeadlessControl* container)
        : def_(def), container_(container) {}

    const ControlDef& definition() const { return def_; }
    /// Whether it is on the window: visible itself, and so is every container around it.
    bool showing() const { return visible_ && (!container_ || container_->showing()); }

    void place(Twips, Twips, Twips, Twips) override {}
    void placeLine(Twips, Twips, Twips, Twips) override {}
    void setText(std::string_view) override {}
    void setLinkTarget(std::string_view) override {}
    void setVisible(bool visible) override { visible_ = visible; }
    // Three characters measure 315 by 225. Empty text is 0 wide but still one line high, and a
    // line break counts as one more character, not as a second line.
    TextSize measure(std::string_view text) const override {
        return {static_cast<Twips>(codePoints(text)) * headless_character_width,
                headless_line_height};
    }
    Twips inset() const override {
        return def_.kind == ControlKind::PictureBox ? headless_picture_border : 0;
    }
    void setProgress(double) override {}

private:
    // Definition and container are referred to, not owned, so both must outlive this control.
    const ControlDef& def_;
    const HeadlessControl* container_;
    bool visible_ = false;
};

class HeadlessBackend;

class HeadlessWindow : public NativeWindow {
public:
    HeadlessWindow(HeadlessBackend& backend, const WindowDef& def, WindowInput& input)
        : backend_(backend), def_(def), input_(input) {}

    WindowInput& input() const { return input_; }
    const WindowDef& definition() const { return def_; }
    void changeState(WindowState state) { state_ = state; }
    std::optional<std::chrono::milliseconds> nextTick(std::size_t timer) const {
        const auto next = next_ticks_.find(timer);
        if (next == next_ticks_.end())
            return std::nullopt;
        return next->second;
    }
    /// The tick of `timer` comes now: it is no longer pending.
    void tickArrives(std::size_t timer) { next_ticks_.erase(timer); }

    std::unique_ptr<NativeControl> createControl(const ControlDef& def, std::size_t,
                                                 NativeControl* container) override {
        // A timer has nothing on the window, so it gets no native control; click tests for null
        // for this reason.
        if (def.kind == ControlKind::Timer)
            return nullptr;
        // The cast relies on the container having been made by this same method. A null container
        // means the control sits directly on the window.
        return std::make_unique<HeadlessControl>(def,
                                                 static_cast<const HeadlessControl*>(container));
    }
    void setCaption(std::string_view) override {}
    void resize(Twips, Twips) override {}
    void setVisible(bool visible) override;
    void enable() override {}
    void paintNow() override {}
    WindowState state() const override { return state_; }
    void startTimer(std::size_t number, std::chrono::milliseconds delay) override {
        // The delay is stored as given and never counts down, as no clock runs here. Starting a
        // timer again replaces its pending tick.
        next_ticks_[number] = delay;
    }
    void stopTimer(std::size_t number) override { next_ticks_.erase(number); }

private:
    HeadlessBackend& backend_;
    const WindowDef& def_;
    WindowInput& input_;
    WindowState state_ = WindowState::Normal;
    bool mapped_ = false;
    std::map<std::size_t, std::chrono::milliseconds> next_ticks_;
};

class HeadlessBackend : public Backend {
public:
    std::unique_ptr<NativeWindow> createWindow(const WindowDef& def, WindowInput& input) override {
        return std::make_unique<HeadlessWindow>(*this, def, input);
    }
    // There is no loop to run: the caller's events drive the program.
    void run() override { runPosted(); }
    void quit() override {}
    void post(std::function<void()> call) override { loop_.push_back(std::move(call)); }
    // What the caller posted is what comes in meanwhile, one event a turn; with nothing left
    // to deliver, only the other thread can end the wait, so the turn is a short sleep.
    void pump() override {
        // Posted calls run before the event, not after it: what the event itself posts waits for
        // the next turn or for the settle that follows the outermost handler.
        runPosted();
        if (arriving_.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        // The event leaves the queue before it runs, because it may post more events or wait
        // itself, and a nested pump must not find it again.
        const std::function<void()> event = std::move(arriving_.front());
        arriving_.pop_front();
        event();
    }

    void arrive(std::function<void()> event) { arriving_.push_back(std::move(event)); }
    void runPosted() {
        // The queue is tested afresh each time, so calls posted by a running call are run in the
        // same round.
        while (!loop_.empty()) {
            const std::function<void()> call = std::move(loop_.front());
            loop_.pop_front();
            call();
        }
    }
    void screenChanged(const std::string& window, bool on_screen) {
        if (screen_observer_)
            screen_observer_(window, on_screen);
    }
    void observeScreen(std::function<void(const std::string&, bool)> observer) {
        screen_observer_ = std::move(observer);
    }

private:
    std::deque<std::function<void()>> loop_;
    std::deque<std::function<void()>> arriving_;
    std::function<void(const std::string&, bool)> screen_observer_;
};

void HeadlessWindow::setVisible(bool visible) {
    // Repeats stop here, so the observer hears of real changes only. A window starts unmapped, and
    // hiding it before it was ever shown reports nothing.
    if (visible == mapped_)
        return;
    mapped_ = visible;
    backend_.screenChanged(def_.name, visible);
}

HeadlessWindow& nativeWindow(Form& form) {
    return static_cast<HeadlessWindow&>(WindowSystem::nativeOf(form.window()));
}

} // namespace

HeadlessWindowSystem::HeadlessWindowSystem(Services services, std::string program_title)
    : WindowSystem(std::move(services), std::make_unique<HeadlessBackend>(),
                   std::move(program_title)) {}

void HeadlessWindowSystem::settle() {
    // Within a handler the posted calls stay queued, for pump during a wait or for the settle
    // after the outer event.
    if (!handling())
        static_cast<HeadlessBackend&>(backend()).runPosted();
}

Form& HeadlessWindowSystem::loaded(std::string_view window) const {
    Form* loaded = form(window);
    if (!loaded)
        throw std::logic_error("the window " + std::string(window) + " is not loaded");
    return *loaded;
}

Form* HeadlessWindowSystem::reachable(std::string_view window) const {
    // The ended test comes first, so no form is looked up once the program is over.
    Form* loaded = ended() ? nullptr : form(window);
    return loaded && loaded->window().visible() ? loaded : nullptr;
}

bool HeadlessWindowSystem::click(std::string_view window, std::string_view control, int index) {
    Form* target = reachable(window);
    if (!target)
        return false;
    Control& clicked = target->window().control(control, index);
    const auto* native = static_cast<const HeadlessControl*>(nativeOf(clicked));
    if (!native || native->definition().kind != ControlKind::Label || !native->showing())
        return false;
    const bool raised = nativeWindow(*target).input().inputClick(numberOf(clicked));
    // Settling can destroy a window that the handler closed, so the form and its native window
    // must not be used from here on.
    settle();
    return raised;
}

bool HeadlessWindowSystem::resize(std::string_view window, Twips width, Twips height) {
    Form* target = reachable(window);
    if (!target || target->definition().frame == FrameStyle::Splash ||
        (width == target->window().width() && height == target->window().height()))
        return false;
    const bool raised = nativeWindow(*target).input().inputResize(width, height);
    settle();
    return raised;
}

bool HeadlessWindowSystem::changeState(std::string_view window, WindowState state) {
    Form* target = reachable(window);
    if (!target || target->definition().frame == FrameStyle::Splash ||
        state == target->window().state())
        return false;
    HeadlessWindow& native = nativeWindow(*target);
    // The state is set before the input is raised, so that the handler already reads the new one.
    // It stays set even when nothing was raised.
    native.changeState(state);
    const bool raised = native.input().inputStateChange();
    settle();
    return raised;
}

bool HeadlessWindowSystem::tick(std::string_view window, std::string_view timer) {
    // Unlike the user's events this does not go through reachable, since a hidden window's timers
    // tick too.
    Form* target = ended() ? nullptr : form(window);
    if (!target)
        return false;
    Control& ticking = target->window().control(timer);
    if (!ticking.enabled())
        return false;
    HeadlessWindow& native = nativeWindow(*target);
    // The pending tick is erased before the handler runs; erased afterwards, it would take with it
    // a tick that the handler had just started.
    native.tickArrives(numberOf(ticking));
    const bool raised = native.input().inputTick(numberOf(ticking), platform::TickSource::Caller);
    settle();
    return raised;
}

bool HeadlessWindowSystem::requestClose(std::string_view window) {
    Form* target = reachable(window);
    if (!target)
        return false;
    const bool taken = nativeWindow(*target).input().inputCloseRequest();
    settle();
    return taken;
}

void HeadlessWindowSystem::post(std::function<void()> event) {
    static_cast<HeadlessBackend&>(backend()).arrive(std::move(event));
}

bool HeadlessWindowSystem::wasEverShown(std::string_view window) const {
    return ever_shown_.find(window) != ever_shown_.end();
}

FrameStyle HeadlessWindowSystem::frameStyle(std::string_view window) const {
    return loaded(window).definition().frame;
}

std::chrono::milliseconds HeadlessWindowSystem::interval(std::string_view window,
                                                         std::string_view timer) const {
    Form& form = loaded(window);
    const Control& control = form.window().control(timer);
    // The control's number serves as its position in the definition's list, so the two must keep
    // the same order.
    return std::chrono::milliseconds(form.definition().controls.at(numberOf(control)).interval_ms);
}

void HeadlessWindowSystem::observeVisibility(
    std::function<void(const std::string&, bool)> observer) {
    observer_ = std::move(observer);
}

void HeadlessWindowSystem::observeScreen(std::function<void(const std::string&, bool)> observer) {
    static_cast<HeadlessBackend&>(backend()).observeScreen(std::move(observer));
}

std::optional<std::chrono::milliseconds>
HeadlessWindowSystem::nextTick(std::string_view window, std::string_view timer) const {
    Form& form = loaded(window);
    return nativeWindow(form).nextTick(numberOf(form.window().control(timer)));
}

void HeadlessWindowSystem::visibilityChanged(const std::string& window, bool visible) {
    // The name is recorded before the observer is called, so an observer asking wasEverShown about
    // this window gets true. Hiding removes nothing.
    if (visible)
        ever_shown_.insert(window);
    if (observer_)
        observer_(window, visible);
}

std::unique_ptr<HeadlessWindowSystem> makeHeadlessWindowSystem(Services services,
                                                               std::string program_title) {
    return std::make_unique<HeadlessWindowSystem>(std::move(services), std::move(program_title));
}

} // namespace platform
