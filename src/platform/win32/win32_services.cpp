#include "platform/win32/win32_services.h"

#include "build_config.h"

namespace platform {

Services makeWin32Services(const ProgramIdentity& identity) {
    Services services;
    services.message_box = makeWin32MessageBox();
    services.link_opener = makeWin32LinkOpener();
    services.downloader = makeWinHttpDownloader(identity.user_agent);
    services.connectivity = makeWinInetConnectivity();
    services.decoder = makeWin32TextDecoder();
    services.store = makeLocalAppDataStore(build_config::company_name, identity.executable);
    services.dates = makeWin32DateFormat();
    return services;
}

} // namespace platform
