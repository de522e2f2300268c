// The program's own four windows, built by the Qt backend from their
// definitions alone: no handler runs, so nothing is downloaded or animated.
#pragma once

#include "platform/qt_window_system.h"

#include "mainwindow/frm_main.h"
#include "splash/frm_splash.h"
#include "support/recorders.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace program_windows {

/// A window with its definition and no behaviour.
class DefinedForm : public platform::Form {
public:
    DefinedForm(platform::WindowSystem& system, const platform::WindowDef& def)
        : Form(system), def_(def) {}
    const platform::WindowDef& definition() const override { return def_; }

private:
    const platform::WindowDef& def_;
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
            windows_->define(def->name, [def](platform::WindowSystem& system) {
                return std::make_unique<DefinedForm>(system, *def);
            });
        }
    }
    platform::WindowSystem& system() { return *windows_; }
    platform::Window& window(const platform::WindowDef& def) {
        windows_->load(def.name);
        return windows_->form(def.name)->window();
    }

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
