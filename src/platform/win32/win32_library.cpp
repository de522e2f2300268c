/*
 * Loads a system DLL at construction and looks up its functions on request, keeping the text of
 * the latest failure.
 */
#include "platform/win32/win32_library.h"

#include "platform/win32/win32_text.h"

namespace platform {

LoadedLibrary::LoadedLibrary(const wchar_t* name)
    : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)), name_(toUtf8(name)) {
    if (!module_)
        problem_ = name_ + " cannot be loaded: " + systemMessage(GetLastError());
}

// Without a module this returns before the lookup, so problem_ keeps the constructor's load error.
FARPROC LoadedLibrary::address(const char* function) {
    if (!module_)
        return nullptr;
    const FARPROC found = GetProcAddress(module_.get(), function);
    if (!found)
        problem_ = name_ + " has no " + function;
    return found;
}

} // namespace platform
