#include "platform/win32/win32_services.h"

#include "platform/win32/win32_api.h"

#include <wininet.h>

namespace platform {
namespace {

/// WinINet's own answer, passed on unchanged: the caller, not this class,
/// decides that only 1 means connected.
class WinInetConnectivity : public Connectivity {
public:
    int connectedState() override {
        DWORD flags = 0;
        char name[256] = {};
        return InternetGetConnectedStateExA(&flags, name, sizeof name, 0);
    }
};

} // namespace

std::unique_ptr<Connectivity> makeWinInetConnectivity() {
    return std::make_unique<WinInetConnectivity>();
}

} // namespace platform
