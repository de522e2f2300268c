// The program's own four windows, built by the Qt backend from their
// definitions alone: no handler runs, so nothing is downloaded or animated.
#pragma once

#include "platform/linux/qt_window_system.h"

#include "mainwindow/frm_main.h"
#include "splash/frm_splash.h"
#include "support/recorders.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace program_windows {

/// A click a window was told of: the control's name and index.
using SeenClick = std::pair<std::string, int>;

/// A window with its definition and no behaviour; it only writes down its clicks.
class DefinedForm : public platform::Form {
public:
    DefinedForm(platform::WindowSystem& system, const platform::WindowDef& def,
                std::vector<SeenClick>& clicks)
        : Form(system), def_(def), clicks_(clicks) {}
    const platform::WindowDef& definition() const override { return def_; }
    void Click(std::string_view control, int index) override {
        clicks_.emplace_back(std::string(control), index);
    }

private:
    const platform::WindowDef& def_;
    std::vector<SeenClick>& clicks_;
};

inline const platform::WindowDef& mainDefinition() {
    return mainwindow::frmMainDefinition();
}
inline const platform::WindowDef& ostrelDefinition() {
    return splash::ostrelVariant().definition;
}
inline const platform::WindowDef& kelvaneDefinition() {
    return splash::kelvaneMoorVariant().definition;
}
inline const platform::WindowDef& wendryDefinition() {
    return splash::wendryVariant().definition;
}

/// The four windows on one Qt window system, each loaded (hidden) when first asked for.
class ProgramWindows {
public:
    ProgramWindows() {
        windows_ =
            platform::makeQtWindowSystem(test_support::makeTestServices().services, "Wendry Works");
        for (const auto* def :
             {&mainDefinition(), &ostrelDefinition(), &kelvaneDefinition(), &wendryDefinition()}) {
            windows_->define(def->name, [this, def](platform::WindowSystem& system) {
                return std::make_unique<DefinedForm>(system, *def, clicks);
            });
        }
    }
    platform::WindowSystem& system() { return *windows_; }
    platform::Window& window(const platform::WindowDef& def) {
        windows_->load(def.name);
        return windows_->form(def.name)->window();
    }

    /// Every click of every window, in order.
    std::vector<SeenClick> clicks;

private:
    std::unique_ptr<platform::WindowSystem> windows_;
};

/// The definition of a splash window's logo.
inline const platform::ControlDef& logoOf(const platform::WindowDef& def) {
    for (const platform::ControlDef& control : def.controls) {
        if (control.kind == platform::ControlKind::Image)
            return control;
    }
    throw std::logic_error("the window " + def.name + " has no picture");
}

} // namespace program_windows
