// The window system's contract (tests/platform/window_system_contract.h) on
// the Win32 window system: events come as the messages Windows sends.
#include "platform/win32/win32_window_system.h"

#include "platform/window_system_contract.h"

#include <objbase.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Twips;

/// The windows the screen shows, as Windows tells each one it is shown or hidden
/// (WM_WINDOWPOSCHANGED with SWP_SHOWWINDOW or SWP_HIDEWINDOW), watched by a hook on this
/// thread's window procedures so that every change is seen when it happens.
class ScreenWatch {
public:
    ScreenWatch() {
        current_ = this;
        hook_ =
            SetWindowsHookExW(WH_CALLWNDPROC, &ScreenWatch::seen, nullptr, GetCurrentThreadId());
    }
    ~ScreenWatch() {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }

    void watch() {
        names_.clear();
        entries.clear();
    }

    /// Names the windows that `system` has loaded while `run` runs. Only then: the window
    /// system may be gone, or going, when another change is seen.
    template <typename Run> void naming(platform::WindowSystem& system, Run run) {
        system_ = &system;
        run();
        system_ = nullptr;
    }

    std::vector<std::string> entries;

private:
    static LRESULT CALLBACK seen(int code, WPARAM wparam, LPARAM lparam) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && current_ && message->message == WM_WINDOWPOSCHANGED) {
            const auto* position = reinterpret_cast<const WINDOWPOS*>(message->lParam);
            if (position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
                current_->record(message->hwnd, (position->flags & SWP_SHOWWINDOW) != 0);
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    // A window is named while its form is loaded; a window that leaves the screen later, as
    // it closes, keeps the name it had.
    void record(HWND hwnd, bool shown) {
        if (system_) {
            for (const char* name : {"frmOne", "frmTwo"}) {
                platform::Form* form = system_->form(name);
                if (form && platform::windowHandle(form->window()) == hwnd)
                    names_[hwnd] = name;
            }
        }
        const auto named = names_.find(hwnd);
        if (named != names_.end())
            entries.push_back(named->second + (shown ? " shown" : " hidden"));
    }

    static ScreenWatch* current_;
    HHOOK hook_ = nullptr;
    platform::WindowSystem* system_ = nullptr;
    std::map<HWND, std::string> names_;
};

ScreenWatch* ScreenWatch::current_ = nullptr;

class Win32Backend : public contract::Backend {
public:
    Win32Backend() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Win32Backend() override { CoUninitialize(); }

    std::unique_ptr<platform::WindowSystem> make(platform::Services services) override {
        auto made = platform::makeWin32WindowSystem(std::move(services));
        watch_.watch();
        return made;
    }

    // Everything waiting in this thread's queue is handled, the window system's own posted
    // calls among it.
    void settle(platform::WindowSystem& system) override {
        watch_.naming(system, [] {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(message.wParam));
                    return;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        });
    }

    std::vector<std::string> screen() override { return watch_.entries; }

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

private:
    ScreenWatch watch_;
};

} // namespace

namespace contract {

INSTANTIATE_TEST_SUITE_P(Win32, WindowSystemContract,
                         ::testing::Values(BackendMaker{
                             "Win32", [] { return std::make_unique<Win32Backend>(); }}),
                         backendName);

} // namespace contract
