#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <shellapi.h>

namespace platform {
namespace {

/// The shell's "open" verb hands an http(s) address to the default browser;
/// the address is one argument of its own, never a command line.
class Win32LinkOpener : public LinkOpener {
public:
    void open(const std::string& address) override {
        ShellExecuteW(nullptr, L"open", toWide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

} // namespace

std::unique_ptr<LinkOpener> makeWin32LinkOpener() {
    return std::make_unique<Win32LinkOpener>();
}

} // namespace platform
