// The floor of the Windows desktop measurements: the least a Win32 program
// does to put a window like the splash on the screen. One WS_POPUP window the
// size of the splash's client area, centred, holding one STATIC label; built
// with the same toolchain and flags as the editions, linked with user32 and
// gdi32 only, and carrying no manifest, no resources and no timers.
//
// Whatever an edition costs above this program under the same Wine (start-up
// time, memory, modules mapped) is the edition's own.
//
//   floor_window_win32 [MODULE.dll...]
//
// Modules named on the command line are loaded before the window is made, to
// tell what each of the edition's costs (as LD_PRELOAD does on Linux).
#include <windows.h>

namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!LoadLibraryA(argv[i]))
            return 2;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = L"floor_window";
    if (!RegisterClassW(&window_class))
        return 1;
    // The splash's client area: 7380 x 4245 twips at 15 twips a pixel.
    const int width = 492;
    const int height = 283;
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"floor_window", WS_POPUP,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                                  nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    CreateWindowExW(0, L"STATIC", L"floor", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0,
                    0, width, height, window, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
