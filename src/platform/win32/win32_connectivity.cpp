#include "platform/win32/win32_services.h"

#include "platform/win32/win32_api.h"

#include <wininet.h>

#include <system_error>
#include <thread>

namespace platform {
namespace {

/// WinINet's own answer, passed on unchanged: the caller, not this class,
/// decides that only 1 means connected.
///
/// The first answer is asked for on a thread of its own as soon as this is
/// made, at the program's start: the call loads WinINet and reads the network
/// interfaces (tens of milliseconds under Wine), time that so passes while the
/// splash is being created instead of before it can be shown. Later answers are
/// asked for when they are wanted.
class WinInetConnectivity : public Connectivity {
public:
    WinInetConnectivity() {
        try {
            first_ = std::thread([this] { first_answer_ = ask(); });
        } catch (const std::system_error&) {
            // Without a thread the first answer, too, is asked for when it is wanted.
        }
    }
    WinInetConnectivity(const WinInetConnectivity&) = delete;
    WinInetConnectivity& operator=(const WinInetConnectivity&) = delete;
    ~WinInetConnectivity() override {
        if (first_.joinable())
            first_.join();
    }

    int connectedState() override {
        if (!first_.joinable())
            return ask();
        first_.join();
        return first_answer_;
    }

private:
    static int ask() {
        DWORD flags = 0;
        // The name buffer of 255 characters, of which the call is told 254.
        char name[255] = {};
        return InternetGetConnectedStateExA(&flags, name, sizeof name - 1, 0);
    }

    std::thread first_;
    int first_answer_ = 0;
};

} // namespace

std::unique_ptr<Connectivity> makeWinInetConnectivity() {
    return std::make_unique<WinInetConnectivity>();
}

} // namespace platform
