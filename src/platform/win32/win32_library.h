// A system DLL loaded for one piece of work and unloaded after it. Calls made
// once in a run (the connection check, the copy's folder) would otherwise keep
// their DLLs, and what those load, mapped for the program's whole life.
#pragma once

#include "platform/win32/win32_api.h"

#include <memory>
#include <string>

namespace platform {

class LoadedLibrary {
public:
    /// Loads `name` from the system folder only, never from the program's or the
    /// current folder; when that fails, problem() has the system's words.
    explicit LoadedLibrary(const wchar_t* name);

    /// "NAME cannot be loaded: WHY", or "NAME has no FUNCTION" after a lookup that failed.
    const std::string& problem() const { return problem_; }

    /// The library's function `function` as a `Function*`; null, with problem()
    /// set, when the library is not loaded or has no such function. Valid while
    /// this object lives.
    template <typename Function> Function* function(const char* function) {
        // Through void(*)(), the one function type that converts to any other without a
        // warning.
        return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address(function)));
    }

private:
    FARPROC address(const char* function);

    struct Unload {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };
    std::unique_ptr<HINSTANCE__, Unload> module_;
    std::string name_;
    std::string problem_;
};

} // namespace platform
