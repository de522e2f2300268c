// What one window offers the others beyond its public texts: an interface
// that its form implements, found by the window's name while it is loaded, so
// that no window needs to know another's class (the splash and frmMain hand
// the feed's retrieval over this way).
#pragma once

#include "platform/window_system.h"

#include <map>
#include <string_view>

namespace feed {

/// A form's offer of `Interface`, which the form implements, to the other windows: held
/// as a member of the form, it makes the form's `Interface` found under the form's window
/// name from the member's construction to its destruction. Forms are made, used and
/// destroyed on the one user-interface thread.
template <class Interface> class Published {
public:
    /// Offers `offered`, the `Interface` of `form`, until destroyed.
    Published(const platform::Form& form, Interface& offered) : form_(form) {
        offers()[&form_] = &offered;
    }
    ~Published() { offers().erase(&form_); }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    /// The `Interface` of the window `name`; nullptr when that window is not loaded, or its
    /// form offers no `Interface`.
    static Interface* in(const platform::WindowSystem& system, std::string_view name) {
        const auto found = offers().find(system.form(name));
        return found == offers().end() ? nullptr : found->second;
    }

private:
    static std::map<const platform::Form*, Interface*>& offers() {
        static std::map<const platform::Form*, Interface*> table;
        return table;
    }

    const platform::Form& form_;
};

} // namespace feed
