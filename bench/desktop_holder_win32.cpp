// Keeps Wine's desktop process running through a Windows bench session, as
// the shell runs all the time on Windows. Wine starts explorer.exe for the
// first window of a session and ends it with the last program, so without a
// program that stays, every measured start would also wait for a new
// explorer.exe (some 100 ms, with a scatter of its own) before its first map.
// A window that is never shown is enough; bench/desktop_bench.py starts this
// before the runs and ends it after them.
#include <windows.h>

int main() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"desktop_holder";
    if (!RegisterClassW(&window_class) ||
        !CreateWindowExW(0, window_class.lpszClassName, L"desktop_holder", WS_POPUP, 0, 0, 1, 1,
                         nullptr, nullptr, instance, nullptr))
        return 1;
    // Messages are answered, so that nothing broadcast to every window waits for this one.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
