#include "platform/headless/headless_window_system.h"

#include "platform/errors.h"
#include "platform/window_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

/// Characters of UTF-8 text: every byte that does not continue a sequence.
int codePoints(std::string_view text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

class HeadlessControl;

/// Where a control lives: the frame or picture box holding it (none: the
/// window itself) and the size of its units there.
struct Container {
    const HeadlessControl* holder = nullptr;
    float twips_per_unit_x = 1;
    float twips_per_unit_y = 1;
};

class HeadlessControl : public Control {
public:
    HeadlessControl(const ControlDef& definition, Container container)
        : def_(definition), container_(container), left_(definition.left), top_(definition.top),
          width_(definition.width), height_(definition.height), x1_(definition.x1),
          y1_(definition.y1), x2_(definition.x2), y2_(definition.y2), text_(definition.text),
          visible_(definition.visible) {}

    const ControlDef& definition() const { return def_; }
    /// Whether it is on the window: visible itself, and so is every container around it.
    bool showing() const {
        return visible_ && (!container_.holder || container_.holder->showing());
    }

    std::string caption() const override { return text_; }
    std::string linkTarget() const override { return link_target_; }
    void setLinkTarget(std::string_view address) override { link_target_ = std::string(address); }
    void setCaption(std::string_view text) override {
        text_ = std::string(text);
        if (def_.kind != ControlKind::Label || !def_.autosize)
            return;
        width_ = static_cast<Twips>(codePoints(text)) * headless_character_width /
                 container_.twips_per_unit_x;
        height_ = headless_line_height / container_.twips_per_unit_y;
    }
    Twips left() const override { return left_; }
    void setLeft(Twips value) override { left_ = value; }
    Twips top() const override { return top_; }
    void setTop(Twips value) override { top_ = value; }
    Twips width() const override { return width_; }
    void setWidth(Twips value) override { width_ = value; }
    Twips height() const override { return height_; }
    void setHeight(Twips value) override { height_ = value; }
    Twips x1() const override { return x1_; }
    Twips y1() const override { return y1_; }
    void setY1(Twips value) override { y1_ = value; }
    Twips x2() const override { return x2_; }
    void setX2(Twips value) override { x2_ = value; }
    Twips y2() const override { return y2_; }
    void setY2(Twips value) override { y2_ = value; }
    bool visible() const override { return visible_; }
    void setVisible(bool value) override { visible_ = value; }
    bool enabled() const override { return enabled_; }
    void setEnabled(bool value) override {
        if (def_.kind == ControlKind::Timer)
            enabled_ = value;
    }

private:
    ControlDef def_;
    Container container_;
    Twips left_, top_, width_, height_;
    Twips x1_, y1_, x2_, y2_;
    std::string text_;
    std::string link_target_;
    bool visible_;
    bool enabled_ = false; ///< timers start stopped; their form enables them
};

class HeadlessSystem;

class LoadedWindow : public Window {
public:
    LoadedWindow(HeadlessSystem& system, std::unique_ptr<Form> form)
        : system_(system), form_(std::move(form)) {
        build();
    }

    Form& form() { return *form_; }
    const std::string& name() const { return form_->definition().name; }
    FrameStyle frame() const { return form_->definition().frame; }
    bool shownOnce() const { return shown_once_; }
    void markShown() { shown_once_ = true; }
    /// Shows or hides it; the visibility observer hears of every change.
    void setShown(bool value);
    /// A change of size or state that came from outside the program.
    void changedOutside(Twips width, Twips height, WindowState state) {
        width_ = width;
        height_ = height;
        state_ = state;
    }
    void stopTimers() {
        for (auto& control : controls_)
            control->setEnabled(false);
    }
    HeadlessControl& find(std::string_view name, int index) const {
        for (const auto& control : controls_) {
            if (control->definition().name == name && control->definition().index == index)
                return *control;
        }
        std::string what(name);
        if (index >= 0)
            what += "(" + std::to_string(index) + ")";
        throw Error(ErrorKind::OutOfRange,
                    "the window " + this->name() + " has no control " + what);
    }

    std::string caption() const override { return caption_; }
    void setCaption(std::string_view text) override { caption_ = std::string(text); }
    Twips width() const override { return width_; }
    void setWidth(Twips value) override {
        width_ = value;
        form_->Form_Resize();
    }
    Twips height() const override { return height_; }
    void setHeight(Twips value) override {
        height_ = value;
        form_->Form_Resize();
    }
    WindowState state() const override { return state_; }
    bool visible() const override { return visible_; }
    Control& control(std::string_view name) override { return find(name, -1); }
    Control& control(std::string_view name, int index) override { return find(name, index); }
    int count(std::string_view name) const override {
        return static_cast<int>(
            std::count_if(controls_.begin(), controls_.end(), [&](const auto& c) {
                return c->definition().name == name && c->definition().index >= 0;
            }));
    }

private:
    void build();

    HeadlessSystem& system_;
    std::unique_ptr<Form> form_;
    std::vector<std::unique_ptr<HeadlessControl>> controls_;
    std::string caption_;
    Twips width_ = 0;
    Twips height_ = 0;
    WindowState state_ = WindowState::Normal;
    bool visible_ = false;
    bool shown_once_ = false;
};

void LoadedWindow::build() {
    const WindowDef& def = form_->definition();
    width_ = def.client_width;
    height_ = def.client_height;
    std::map<std::string, Container, std::less<>> containers{{"", {}}};
    // Containers come before their children in a definition only by accident,
    // so keep passing over the list until every control has found its place.
    std::vector<const ControlDef*> pending;
    for (const ControlDef& control : def.controls)
        pending.push_back(&control);
    while (!pending.empty()) {
        const std::size_t before = pending.size();
        std::erase_if(pending, [&](const ControlDef* control) {
            auto where = containers.find(control->container);
            if (where == containers.end())
                return false;
            auto held = std::make_unique<HeadlessControl>(*control, where->second);
            if (control->kind == ControlKind::PictureBox) {
                const Twips inner_width = control->width - 2 * headless_picture_border;
                const Twips inner_height = control->height - 2 * headless_picture_border;
                containers[control->name] = {
                    held.get(), control->scale_width > 0 ? inner_width / control->scale_width : 1,
                    control->scale_height > 0 ? inner_height / control->scale_height : 1};
            } else if (control->kind == ControlKind::Frame) {
                containers[control->name] = {held.get(), 1, 1};
            }
            controls_.push_back(std::move(held));
            return true;
        });
        if (pending.size() == before)
            throw Error(ErrorKind::InvalidArgument, "the window " + def.name + " places " +
                                                        pending.front()->name +
                                                        " in a container it does not have");
    }
}

class HeadlessSystem : public HeadlessWindowSystem {
public:
    HeadlessSystem(Services services, std::string program_title)
        : HeadlessWindowSystem(std::move(services)), program_title_(std::move(program_title)) {}
    ~HeadlessSystem() override { windows_.clear(); }

    void define(const std::string& name, FormFactory factory) override {
        windows_.define(name, std::move(factory));
    }

    void load(std::string_view name) override {
        if (find(name))
            return;
        auto window = std::make_unique<LoadedWindow>(*this, windows_.makeForm(*this, name));
        attach(window->form(), window.get());
        windows_.add(std::move(window)).form().Form_Load();
    }

    void show(std::string_view name) override {
        load(name);
        LoadedWindow* window = find(name);
        if (!window)
            return;
        const bool first = !window->shownOnce();
        window->markShown();
        ever_shown_.insert(window->name());
        window->setShown(true);
        if (first)
            window->form().Form_Resize();
    }

    void hide(std::string_view name) override {
        load(name);
        if (LoadedWindow* window = find(name))
            window->setShown(false);
    }

    // Nothing is ever disabled here, so enabling is only the load.
    void enable(std::string_view name) override { load(name); }

    void close(std::string_view name) override {
        // The form may be running one of its own handlers right now; it is
        // destroyed once no handler is running.
        const bool closed = windows_.close(name, [](LoadedWindow& window) {
            window.stopTimers();
            window.setShown(false);
        });
        if (closed && windows_.empty())
            ended_ = true;
    }

    bool isLoaded(std::string_view name) const override { return find(name) != nullptr; }
    bool isVisible(std::string_view name) const override {
        const LoadedWindow* window = find(name);
        return window && window->visible();
    }
    Form* form(std::string_view name) const override {
        LoadedWindow* window = find(name);
        return window ? &window->form() : nullptr;
    }

    int run(std::string_view startup) override {
        dispatch("starting the program", [&] {
            load(startup);
            if (isLoaded(startup))
                show(startup);
        });
        return status_;
    }
    bool ended() const override { return ended_; }
    int exitStatus() const override { return status_; }

    // What the caller posted is what comes in meanwhile; with nothing left to deliver, only
    // the other thread can end the wait, so it is asked again after a short sleep.
    bool waitResponsive(const std::function<bool()>& done) override {
        if (done())
            return true;
        struct Hold {
            HeadlessSystem& system;
            explicit Hold(HeadlessSystem& held) : system(held) {
                ++system.holding_;
                // The waiting handler is still under way: nothing is destroyed under it.
                ++system.depth_;
            }
            ~Hold() {
                --system.depth_;
                --system.holding_;
            }
        } hold(*this);
        while (!close_requested_ && !done()) {
            if (posted_.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const std::function<void()> event = std::move(posted_.front());
            posted_.pop_front();
            event();
        }
        return !std::exchange(close_requested_, false);
    }

    void post(std::function<void()> event) override { posted_.push_back(std::move(event)); }

    bool click(std::string_view name, std::string_view control, int index) override {
        LoadedWindow* window = reachable(name);
        if (!window)
            return false;
        const HeadlessControl& target = window->find(control, index);
        if (target.definition().kind != ControlKind::Label || !target.showing())
            return false;
        const std::string clicked(control);
        return dispatch("handling a click on " + clicked,
                        [&] { window->form().Click(clicked, index); });
    }

    bool resize(std::string_view name, Twips width, Twips height) override {
        LoadedWindow* window = reachable(name);
        if (!window || window->frame() == FrameStyle::Splash ||
            (width == window->width() && height == window->height()))
            return false;
        window->changedOutside(width, height, window->state());
        return dispatch("laying out " + window->name(), [&] { window->form().Form_Resize(); });
    }

    bool changeState(std::string_view name, WindowState state) override {
        LoadedWindow* window = reachable(name);
        if (!window || window->frame() == FrameStyle::Splash || state == window->state())
            return false;
        window->changedOutside(window->width(), window->height(), state);
        return dispatch("laying out " + window->name(), [&] { window->form().Form_Resize(); });
    }

    bool tick(std::string_view name, std::string_view timer) override {
        LoadedWindow* window = ended_ ? nullptr : find(name);
        if (!window || !window->find(timer, -1).enabled())
            return false;
        const std::string ticking(timer);
        return dispatch("handling the timer " + ticking, [&] { window->form().Timer(ticking); });
    }

    bool requestClose(std::string_view name) override {
        LoadedWindow* window = reachable(name);
        if (!window)
            return false;
        if (holding_ > 0) {
            close_requested_ = true;
            return true;
        }
        const std::string closing = window->name();
        return dispatch("closing " + closing, [&] { close(closing); });
    }

    bool wasEverShown(std::string_view name) const override {
        return ever_shown_.find(name) != ever_shown_.end();
    }
    FrameStyle frameStyle(std::string_view name) const override { return loaded(name).frame(); }
    std::chrono::milliseconds interval(std::string_view name,
                                       std::string_view timer) const override {
        return std::chrono::milliseconds(loaded(name).find(timer, -1).definition().interval_ms);
    }
    void observeVisibility(std::function<void(const std::string&, bool)> observer) override {
        observer_ = std::move(observer);
    }

    void visibilityChanged(const std::string& name, bool visible) {
        if (observer_)
            observer_(name, visible);
    }

private:
    LoadedWindow* find(std::string_view name) const { return windows_.find(name); }

    const LoadedWindow& loaded(std::string_view name) const {
        const LoadedWindow* window = find(name);
        if (!window)
            throw std::logic_error("the window " + std::string(name) + " is not loaded");
        return *window;
    }

    /// The window that a user's event can reach: loaded and on screen, while the program runs.
    LoadedWindow* reachable(std::string_view name) const {
        LoadedWindow* window = ended_ ? nullptr : find(name);
        return window && window->visible() ? window : nullptr;
    }

    /// Runs one event handler; an error that leaves it ends the program.
    /// Returns false when nothing ran: the program had ended, or a handler waits.
    bool dispatch(const std::string& what, const std::function<void()>& handler) {
        if (ended_ || holding_ > 0)
            return false;
        bury();
        ++depth_;
        try {
            handler();
        } catch (const Error& error) {
            untrapped(what, std::string(describe(error.kind())), error.what());
        } catch (const std::exception& error) {
            untrapped(what, "Error", error.what());
        }
        --depth_;
        bury();
        return true;
    }

    void untrapped(const std::string& what, const std::string& kind, const std::string& message) {
        // The user is told what failed; where in the program it happened is for the log.
        std::fprintf(stderr, "%s: %s (while %s)\n", kind.c_str(), message.c_str(), what.c_str());
        for (const auto& window : windows_.loaded()) {
            window->stopTimers();
            window->setShown(false);
        }
        ended_ = true;
        status_ = 1;
        services().message_box->showError(message, program_title_);
    }

    void bury() {
        if (depth_ == 0)
            windows_.bury();
    }

    std::string program_title_;
    WindowTable<LoadedWindow> windows_;
    std::set<std::string, std::less<>> ever_shown_;
    std::function<void(const std::string&, bool)> observer_;
    std::deque<std::function<void()>> posted_;
    int depth_ = 0;
    /// How many handlers wait in waitResponsive, and whether a close came meanwhile.
    int holding_ = 0;
    bool close_requested_ = false;
    bool ended_ = false;
    int status_ = 0;
};

void LoadedWindow::setShown(bool value) {
    if (visible_ == value)
        return;
    visible_ = value;
    system_.visibilityChanged(name(), value);
}

} // namespace

std::unique_ptr<HeadlessWindowSystem> makeHeadlessWindowSystem(Services services,
                                                               std::string program_title) {
    return std::make_unique<HeadlessSystem>(std::move(services), std::move(program_title));
}

} // namespace platform
