/*
 * Builds the service set for a real run, drawing on the program's identity for the download user
 * agent and the cache folder.
 */
#include "platform/linux_services.h"

#include "build_config.h"

namespace platform {

Services makeLinuxServices(const ProgramIdentity& identity) {
    Services services;
    services.message_box = makeQtMessageBox();
    services.link_opener = makeQtLinkOpener();
    services.downloader = makeCurlDownloader(identity.user_agent);
    services.connectivity = makeRouteTableConnectivity();
    services.decoder = makeQtTextDecoder();
    // Programs with different executable names keep separate copies.
    services.store = makeXdgLocalStore(build_config::company_name, identity.executable);
    return services;
}

} // namespace platform
