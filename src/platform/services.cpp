/*
 * Fills the services that need at most a user agent; the decoder, store and dates pointers stay
 * null.
 */
#include "platform/services.h"

namespace platform {

Services makeDefaultServices(const std::string& user_agent) {
    Services services;
    services.message_box = makeQtMessageBox();
    services.link_opener = makeQtLinkOpener();
    services.downloader = makeCurlDownloader(user_agent);
    services.connectivity = makeRouteTableConnectivity();
    return services;
}

} // namespace platform
