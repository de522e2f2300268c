// A screen reader's view of a program's window from another process, over
// MSAA as readers on Windows take it: the window's client object and its
// children. tools/test_windows.sh runs it under Wine beside an edition.
//
//   msaa_reader read TITLE         one line per element: ID ROLE NAME VALUE STATE (tab-separated),
//                                  after a first line "window NAME"
//   msaa_reader watch TITLE        until the window goes: "window NAME", then each new value
//                                  of a progress bar ("value 12%") and each shown element
//                                  not seen before ("text Now loading...", "graphic X logo")
//   msaa_reader follow TITLE ID    the element's default action; prints its HRESULT
//   msaa_reader shrink TITLE       asks the window for 100 x 100 pixels; prints the outer size
//   msaa_reader close TITLE        asks the window to close, as its close button does
//
// TITLE is the window's caption, empty for a window without one; the window
// is waited for (30 s) among the program's shown windows. Exit status 0, or 1
// when the window or its object cannot be had.
#include "platform/win32/msaa_read.h"
#include "platform/win32/win32_accessibility.h"

#include <objbase.h>
#include <oleacc.h>
#include <oleauto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using msaa::child;
using msaa::Element;
using msaa::readChildren;
using msaa::take;

constexpr const wchar_t* form_class = L"prjRssForm";

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK consider(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (std::wstring(name) != form_class || !IsWindowVisible(window))
        return TRUE;
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    if (search.title != text)
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND findWindow(const std::wstring& title, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    Search search{title};
    while (std::chrono::steady_clock::now() < deadline) {
        EnumWindows(consider, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

std::wstring widen(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    return wide;
}

/// UTF-8, each line break written as \n so that an element stays on one line.
std::string utf8(std::wstring text) {
    for (std::size_t at = text.find(L'\n'); at != std::wstring::npos; at = text.find(L'\n', at))
        text.replace(at, 1, L"\\n");
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), narrow.data(),
                        size, nullptr, nullptr);
    return narrow;
}

std::string roleWord(LONG role) {
    switch (role) {
    case ROLE_SYSTEM_CLIENT:
        return "client";
    case ROLE_SYSTEM_STATICTEXT:
        return "text";
    case ROLE_SYSTEM_LINK:
        return "link";
    case ROLE_SYSTEM_GRAPHIC:
        return "graphic";
    case ROLE_SYSTEM_PROGRESSBAR:
        return "progressbar";
    default:
        return "role" + std::to_string(role);
    }
}

IAccessible* clientObject(HWND window) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, OBJID_CLIENT,
                                          platform::accessibility::iid_accessible,
                                          reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

int read(IAccessible& object) {
    BSTR name = nullptr;
    object.get_accName(child(CHILDID_SELF), &name);
    std::printf("window\t%s\n", utf8(take(name)).c_str());
    for (const Element& element : readChildren(object))
        std::printf("%ld\t%s\t%s\t%s\t%s\n", element.id, roleWord(element.role).c_str(),
                    utf8(element.name).c_str(), utf8(element.value).c_str(),
                    element.invisible ? "invisible" : "shown");
    return 0;
}

int watch(HWND window, IAccessible& object) {
    BSTR name = nullptr;
    object.get_accName(child(CHILDID_SELF), &name);
    std::printf("window %s\n", utf8(take(name)).c_str());
    std::set<std::string> seen;
    std::wstring last_value;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (IsWindow(window) && IsWindowVisible(window) &&
           std::chrono::steady_clock::now() < deadline) {
        for (const Element& element : readChildren(object)) {
            if (element.role == ROLE_SYSTEM_PROGRESSBAR) {
                // Empty while the window goes away.
                if (!element.value.empty() && element.value != last_value)
                    std::printf("value %s\n", utf8(element.value).c_str());
                last_value = element.value;
                continue;
            }
            const std::string line = roleWord(element.role) + " " + utf8(element.name);
            if (!element.invisible && !element.name.empty() && seen.insert(line).second)
                std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: msaa_reader read|watch|follow|shrink|close TITLE [ID]\n");
        return 2;
    }
    const std::string mode = argv[1];
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HWND window = findWindow(widen(argv[2]), std::chrono::seconds(30));
    if (!window) {
        std::fprintf(stderr, "no shown window is titled '%s'\n", argv[2]);
        return 1;
    }
    if (mode == "shrink") {
        SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT outer{};
        GetWindowRect(window, &outer);
        std::printf("%ldx%ld\n", outer.right - outer.left, outer.bottom - outer.top);
        return 0;
    }
    if (mode == "close") {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    IAccessible* object = clientObject(window);
    if (!object) {
        std::fprintf(stderr, "the window answers no IAccessible for its client area\n");
        return 1;
    }
    int status = 0;
    if (mode == "read") {
        status = read(*object);
    } else if (mode == "watch") {
        status = watch(window, *object);
    } else if (mode == "follow" && argc > 3) {
        const HRESULT result = object->accDoDefaultAction(child(std::atol(argv[3])));
        std::printf("0x%08lx\n", static_cast<unsigned long>(result));
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        status = 2;
    }
    object->Release();
    CoUninitialize();
    return status;
}
