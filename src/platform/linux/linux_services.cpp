#include "platform/linux/linux_services.h"

#include "build_config.h"

#include <system_error>

namespace platform {

std::filesystem::path downloadHelperOf(std::string_view executable) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Never a path relative to the working folder: without this program's own
    // place there is no helper, and the download says so.
    if (error || !program.is_absolute())
        return {};
    return (program.parent_path() / build_config::libexec_from_bin / executable /
            build_config::download_helper)
        .lexically_normal();
}

Services makeLinuxServices(const ProgramIdentity& identity) {
    Services services;
    services.message_box = makeQtMessageBox();
    services.link_opener = makeQtLinkOpener();
    services.downloader =
        makeHelperDownloader(downloadHelperOf(identity.executable), identity.user_agent);
    services.connectivity = makeRouteTableConnectivity();
    services.decoder = makeQtTextDecoder();
    services.store = makeXdgLocalStore(build_config::company_name, identity.executable);
    services.dates = makeQtDateFormat();
    return services;
}

} // namespace platform
