// The bookkeeping that every window system keeps the same way: which windows
// are defined, which are loaded, at most one of each, and which were closed
// while one of their own handlers may still be running. Backends keep their
// own window type, which has name() and form().
#pragma once

#include "platform/window_system.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

template <class Loaded> class WindowTable {
public:
    WindowTable() = default;
    WindowTable(const WindowTable&) = delete;
    WindowTable& operator=(const WindowTable&) = delete;
    ~WindowTable() { clear(); }

    /// Destroys every window, the loaded ones first: a form's destructor may still reach
    /// the others.
    void clear() {
        loaded_.clear();
        closed_.clear();
    }

    void define(const std::string& name, FormFactory factory) {
        factories_[name] = std::move(factory);
    }

    /// A new form of the window `name`; a name that was never defined is a fault of the program.
    std::unique_ptr<Form> makeForm(WindowSystem& system, std::string_view name) const {
        const auto factory = factories_.find(name);
        if (factory == factories_.end())
            throw std::logic_error("no window is named " + std::string(name));
        return factory->second(system);
    }

    Loaded& add(std::unique_ptr<Loaded> window) {
        loaded_.push_back(std::move(window));
        return *loaded_.back();
    }

    Loaded* find(std::string_view name) const {
        for (const auto& window : loaded_) {
            if (window->name() == name)
                return window.get();
        }
        return nullptr;
    }

    const std::vector<std::unique_ptr<Loaded>>& loaded() const { return loaded_; }
    bool empty() const { return loaded_.empty(); }

    /// Runs the window's Form_Unload once (a close asked for from inside it does nothing),
    /// then `after` on it, and takes it out of the loaded windows; it is destroyed at the next
    /// bury(). False when `name` is not loaded or already closing.
    template <class After> bool close(std::string_view name, After after) {
        Loaded* window = find(name);
        if (!window || closing_.count(window))
            return false;
        closing_.insert(window);
        window->form().Form_Unload();
        closing_.erase(window);
        after(*window);
        const auto entry = std::find_if(loaded_.begin(), loaded_.end(),
                                        [&](const auto& held) { return held.get() == window; });
        closed_.push_back(std::move(*entry));
        loaded_.erase(entry);
        return true;
    }

    /// Destroys the closed windows; only when none of their handlers is running.
    void bury() { closed_.clear(); }

private:
    std::map<std::string, FormFactory, std::less<>> factories_;
    std::vector<std::unique_ptr<Loaded>> loaded_;
    std::vector<std::unique_ptr<Loaded>> closed_;
    std::set<const Loaded*> closing_;
};

} // namespace platform
