// The contract that the window system keeps on every backend, written once:
// each backend's test binary instantiates WindowSystemContract with a Backend
// that makes its window system and delivers the events a user and the clock
// would.
#pragma once

#include "platform/window_system.h"
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace contract {

/// One backend under the contract.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<platform::WindowSystem> make(platform::Services services) = 0;
    /// A user's click over the middle of a control, where the window is on screen.
    virtual void click(platform::WindowSystem& system, std::string_view window,
                       std::string_view control, int index) = 0;
    /// A user's resize of a shown window to an outer size, frame included.
    virtual void resize(platform::WindowSystem& system, std::string_view window,
                        platform::Twips width, platform::Twips height) = 0;
    /// The user minimizes or restores a shown window.
    virtual void changeState(platform::WindowSystem& system, std::string_view window,
                             platform::WindowState state) = 0;
    /// The user closes a shown window.
    virtual void requestClose(platform::WindowSystem& system, std::string_view window) = 0;
    /// The user closes a shown window while a handler of the program is under way: the
    /// request comes in when the window system next takes its events (in the handler's wait).
    virtual void postClose(platform::WindowSystem& system, std::string_view window) = 0;
    /// The time for one tick of a timer passes.
    virtual void tick(platform::WindowSystem& system, std::string_view window,
                      std::string_view timer) = 0;
    /// The event loop comes round once, outside any handler: what the window system left
    /// to it (the screen following the windows' visibility) is done.
    virtual void settle(platform::WindowSystem& system) = 0;
    /// What the screen showed since the last window system was made, in order: "frmOne
    /// shown" each time a window appeared on it, "frmOne hidden" each time one left it.
    virtual std::vector<std::string> screen() = 0;
};

struct BackendMaker {
    const char* name;
    std::function<std::unique_ptr<Backend>()> make;
};

inline void PrintTo(const BackendMaker& maker, std::ostream* out) {
    *out << maker.name;
}

inline std::string backendName(const ::testing::TestParamInfo<BackendMaker>& info) {
    return info.param.name;
}

/// What a window's handlers do, set by the test before the window loads.
struct Script {
    std::string alias;
    std::function<void(platform::Form&)> on_load;
    std::function<void(platform::Form&)> on_resize;
    std::function<void(platform::Form&)> on_unload;
    std::function<void(platform::Form&, const std::string&, int)> on_click;
    std::function<void(platform::Form&, const std::string&)> on_timer;
};

/// What happened to a window; it outlives the window.
struct Record {
    int made = 0;
    int loads = 0;
    int resizes = 0;
    int unloads = 0;
    int ticks = 0;
    std::vector<std::pair<std::string, int>> clicks;
};

/// Two sizable windows of this shape, frmOne and frmTwo, are what the contract runs on:
/// labels (lblText, the set lblItem(0 to 2), lblHidden hidden, lblInHidden in the hidden
/// frame fraHidden), an image imgLogo, a picture box picTrough of 200 × 105 units holding
/// lblBar and the autosized lblFitInBox, the autosized lblFit, and a timer tmrTick.
platform::WindowDef plainWindow(const std::string& name);

/// A window whose handlers are what its Script says, counting into its Record.
class ScriptedForm : public platform::Form {
public:
    ScriptedForm(platform::WindowSystem& system, platform::WindowDef def, const Script& script,
                 Record& record)
        : Form(system), def_(std::move(def)), script_(script), record_(record) {
        ++record_.made;
    }
    const platform::WindowDef& definition() const override { return def_; }
    void Form_Load() override {
        ++record_.loads;
        if (script_.on_load)
            script_.on_load(*this);
    }
    void Form_Resize() override {
        ++record_.resizes;
        if (script_.on_resize)
            script_.on_resize(*this);
    }
    void Form_Unload() override {
        ++record_.unloads;
        if (script_.on_unload)
            script_.on_unload(*this);
    }
    void Click(std::string_view control, int index) override {
        record_.clicks.emplace_back(std::string(control), index);
        if (script_.on_click)
            script_.on_click(*this, std::string(control), index);
    }
    void Timer(std::string_view timer) override {
        ++record_.ticks;
        if (script_.on_timer)
            script_.on_timer(*this, std::string(timer));
    }
    std::string publicText(std::string_view member) const override {
        return member == "alias" ? script_.alias : std::string();
    }

private:
    platform::WindowDef def_;
    const Script& script_;
    Record& record_;
};

class WindowSystemContract : public ::testing::TestWithParam<BackendMaker> {
protected:
    WindowSystemContract();

    /// Loads the window and returns it.
    platform::Window& loaded(const std::string& name);

    std::unique_ptr<Backend> backend;
    std::map<std::string, Script> scripts;
    std::map<std::string, Record> records;
    test_support::RecordingMessageBox* message_box = nullptr;
    std::unique_ptr<platform::WindowSystem> windows;
};

} // namespace contract
