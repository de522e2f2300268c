// The program's start on the Windows backend: COM for the picture decoder,
// the real Windows services and the window system, then its message loop.
#include "platform/application.h"

#include "platform/win32_api.h"
#include "platform/win32_services.h"

#include <objbase.h>

namespace platform {

int runApplication(int /*argc*/, char** /*argv*/, const ProgramIdentity& identity,
                   const std::function<void(WindowSystem&)>& define, std::string_view startup) {
    // The windows and WIC live on this one thread.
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
