#include "platform/win32/win32_services.h"

#include "platform/win32/win32_library.h"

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
/// asked for when they are wanted. WinINet is loaded for each answer and
/// unloaded after it: the program asks once, and WinINet would otherwise stay
/// mapped for the rest of the run.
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
    /// 0 (not connected) when WinINet cannot be loaded, which every Windows has:
    /// the answer the call itself gives when it cannot tell.
    static int ask() {
        LoadedLibrary wininet(L"wininet.dll");
        const auto connected_state = wininet.function<decltype(InternetGetConnectedStateExA)>(
            "InternetGetConnectedStateExA");
        if (!connected_state)
            return 0;
        DWORD flags = 0;
        // The name buffer of 255 characters, of which the call is told 254.
        char name[255] = {};
        return connected_state(&flags, name, sizeof name - 1, 0);
    }

    std::thread first_;
    int first_answer_ = 0;
};

} // namespace

std::unique_ptr<Connectivity> makeWinInetConnectivity() {
    return std::make_unique<WinInetConnectivity>();
}

} // namespace platform
