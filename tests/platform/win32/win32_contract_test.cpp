// The window system's contract (tests/platform/window_system_contract.h) on
// the Win32 window system: events come as the messages Windows sends.
#include "platform/win32/win32_window_system.h"

#include "platform/window_system_contract.h"

#include <objbase.h>

#include <memory>

namespace {

using platform::Twips;

class Win32Backend : public contract::Backend {
public:
    Win32Backend() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Win32Backend() override { CoUninitialize(); }

    std::unique_ptr<platform::WindowSystem> make(platform::Services services) override {
        return platform::makeWin32WindowSystem(std::move(services));
    }

    // Pressed and released over the middle of the control: whatever is on top
    // there gets the click, and what is hidden cannot be hit.
    void click(platform::WindowSystem& system, std::string_view window, std::string_view control,
               int index) override {
        platform::Window& loaded = system.form(window)->window();
        if (!loaded.visible())
            return;
        const RECT rect = platform::controlRect(loaded.control(control, index));
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        HWND hwnd = platform::windowHandle(loaded);
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
    }

    void resize(platform::WindowSystem& system, std::string_view window, Twips width,
                Twips height) override {
        HWND hwnd = platform::windowHandle(system.form(window)->window());
        const UINT dpi = GetDpiForWindow(hwnd);
        SetWindowPos(hwnd, nullptr, 0, 0, platform::twipsToPixels(width, dpi),
                     platform::twipsToPixels(height, dpi), SWP_NOMOVE | SWP_NOZORDER);
    }

    void changeState(platform::WindowSystem& system, std::string_view window,
                     platform::WindowState state) override {
        HWND hwnd = platform::windowHandle(system.form(window)->window());
        switch (state) {
        case platform::WindowState::Normal:
            ShowWindow(hwnd, SW_RESTORE);
            return;
        case platform::WindowState::Minimized:
            ShowWindow(hwnd, SW_MINIMIZE);
            return;
        case platform::WindowState::Maximized:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return;
        }
    }

    void requestClose(platform::WindowSystem& system, std::string_view window) override {
        platform::Window& loaded = system.form(window)->window();
        if (loaded.visible())
            SendMessageW(platform::windowHandle(loaded), WM_CLOSE, 0, 0);
    }

    void postClose(platform::WindowSystem& system, std::string_view window) override {
        PostMessageW(platform::windowHandle(system.form(window)->window()), WM_CLOSE, 0, 0);
    }

    void tick(platform::WindowSystem& system, std::string_view window,
              std::string_view timer) override {
        platform::Window& loaded = system.form(window)->window();
        platform::deliverTick(loaded, loaded.control(timer));
    }
};

} // namespace

namespace contract {

INSTANTIATE_TEST_SUITE_P(Win32, WindowSystemContract,
                         ::testing::Values(BackendMaker{
                             "Win32", [] { return std::make_unique<Win32Backend>(); }}),
                         backendName);

} // namespace contract
