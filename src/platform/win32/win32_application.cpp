// The program's start on the Windows backend: COM for the accessible objects,
// the real Windows services and the window system, then its message loop.
#include "platform/application.h"

#include "platform/win32/win32_api.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <objbase.h>

#include <cstdio>
#include <string>

namespace platform {
namespace {

/// Whether the standard stream `which` leads somewhere: a console, a file or a pipe.
bool leadsSomewhere(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

bool showCommandLineAnswer(std::string_view title, std::string_view out, std::string_view err) {
    const bool out_leads = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool err_leads = leadsSomewhere(STD_ERROR_HANDLE);
    if ((out.empty() || out_leads) && (err.empty() || err_leads))
        return false;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out_leads)
            std::freopen("CONOUT$", "w", stdout);
        if (!err_leads)
            std::freopen("CONOUT$", "w", stderr);
        return false;
    }
    // Started from the desktop or a shortcut: nobody would see the streams.
    const std::wstring text = toWide(std::string(out) + std::string(err));
    MessageBoxW(nullptr, text.c_str(), toWide(title).c_str(),
                MB_OK | (err.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
    return true;
}

int runApplication(int /*argc*/, char** /*argv*/, const ProgramIdentity& identity,
                   const std::function<void(WindowSystem&)>& define, std::string_view startup) {
    // The windows and their accessible objects live on this one thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 1;
    {
        auto windows = makeWin32WindowSystem(makeWin32Services(identity), identity.title);
        define(*windows);
        status = windows->run(startup);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return status;
}

} // namespace platform
