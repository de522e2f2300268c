// The Linux backend's real services: the Qt message box, link opener, text
// decoder and window system, the libcurl download, the routing-table
// connectivity check and the XDG cache folder.
#pragma once

#include "platform/application.h"
#include "platform/services.h"

#include <memory>
#include <string>

namespace platform {

/// Every service of a real run of the program named by `identity`.
Services makeLinuxServices(const ProgramIdentity& identity);

std::unique_ptr<MessageBox> makeQtMessageBox();
std::unique_ptr<LinkOpener> makeQtLinkOpener();
std::unique_ptr<TextDecoder> makeQtTextDecoder();
std::unique_ptr<Downloader> makeCurlDownloader(std::string user_agent, DownloadLimits limits = {});
std::unique_ptr<Connectivity> makeRouteTableConnectivity();
/// The XDG cache folder ($XDG_CACHE_HOME when it is absolute, else ~/.cache),
/// then `organisation/application`, kept as the system's bytes.
std::unique_ptr<LocalStore> makeXdgLocalStore(std::string organisation, std::string application);

/// The window system over Qt Widgets. A QApplication must exist. `program_title`
/// titles the report of an untrapped error.
std::unique_ptr<WindowSystem> makeQtWindowSystem(Services services,
                                                 std::string program_title = "prjRss");

} // namespace platform
