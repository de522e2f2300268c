#include "platform/win32/win32_services.h"

#include "build_config.h"
#include "platform/win32/win32_first_paint.h"

#include <chrono>

namespace platform {
namespace {

/// How long the first download waits for the splash's first paint at the most.
constexpr std::chrono::seconds first_paint_patience{1};

} // namespace

Services makeWin32Services(const ProgramIdentity& identity) {
    Services services;
    services.message_box = makeWin32MessageBox();
    services.link_opener = makeWin32LinkOpener();
    services.downloader = startingAfterFirstPaint(
        makeHelperDownloader(downloadHelper(), identity.user_agent), first_paint_patience);
    services.connectivity = makeWinInetConnectivity();
    services.decoder = makeWin32TextDecoder();
    services.store = makeLocalAppDataStore(build_config::company_name, identity.executable);
    services.dates = makeWin32DateFormat();
    return services;
}

} // namespace platform
