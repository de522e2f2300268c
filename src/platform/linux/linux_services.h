// The Linux backend's real services: the Qt message box, link opener, text
// decoder and window system, the download (libcurl, in a helper process),
// the routing-table connectivity check and the XDG cache folder.
#pragma once

#include "platform/application.h"
#include "platform/services.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

/// Every service of a real run of the program named by `identity`.
Services makeLinuxServices(const ProgramIdentity& identity);

/// A modal QMessageBox with the critical icon, its text shown as plain text and the
/// program's icon on its window. A QApplication must exist.
std::unique_ptr<MessageBox> makeQtMessageBox();
/// The desktop's handler for the address (QDesktopServices), started directly and never
/// through a shell; an address that is not strictly encoded opens nothing.
std::unique_ptr<LinkOpener> makeQtLinkOpener();
/// Qt's codecs, by the name an XML declaration gives; a name Qt does not know reads as
/// UTF-8.
std::unique_ptr<TextDecoder> makeQtTextDecoder();
/// Dates as QLocale::system() writes them, in the local time zone.
std::unique_ptr<DateFormat> makeQtDateFormat();
/// Downloads in this process over libcurl (rss_curl): what the download helper
/// runs; the windows' process does not link it.
std::unique_ptr<Downloader> makeCurlDownloader(std::string user_agent, DownloadLimits limits = {});
/// Downloads through the download helper at `helper` (fetch-feed), one process per
/// download, which does what makeCurlDownloader's does. A helper that cannot be
/// started, or that ends without an outcome, fails the download as a broken
/// installation, with a reason that names it. The helper is ended (SIGTERM, on which it
/// removes its temporary file, then SIGKILL) as soon as a stop is requested, or
/// when it runs on past the download's time limit; the download returns once the helper
/// has ended, whatever else holds its output open.
std::unique_ptr<Downloader> makeHelperDownloader(std::filesystem::path helper,
                                                 std::string user_agent,
                                                 DownloadLimits limits = {});
/// Where the download helper of the edition `executable` is installed: in its own
/// folder under the libexec folder beside this program's bin folder.
std::filesystem::path downloadHelperOf(std::string_view executable);
/// Connected (1) when the kernel's routing tables, any of them, hold a default route
/// that leads off the machine (route_table.h); 0 otherwise, and when they cannot be read.
std::unique_ptr<Connectivity> makeRouteTableConnectivity();
/// The XDG cache folder ($XDG_CACHE_HOME when it is absolute, else ~/.cache),
/// then `organisation/application`, kept as the system's bytes.
std::unique_ptr<LocalStore> makeXdgLocalStore(std::string organisation, std::string application);

/// The window system over Qt Widgets. A QApplication must exist. `program_title`
/// titles the report of an untrapped error.
std::unique_ptr<WindowSystem> makeQtWindowSystem(Services services,
                                                 std::string program_title = "prjRss");

} // namespace platform
