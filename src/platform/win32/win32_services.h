// The Windows backend's real services: the message box, link opener, text
// decoder and window system over the Win32 API, the download over WinHTTP (in
// the download helper, fetch-feed.exe), the
// WinINet connection state and the local application-data folder. Text is
// UTF-8 everywhere in the program and UTF-16 only at the Windows API
// (win32_text.h converts at that edge).
#pragma once

#include "platform/application.h"
#include "platform/services.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform {

/// Every service of a real run of the program named by `identity`.
Services makeWin32Services(const ProgramIdentity& identity);

/// An error box (MessageBoxW) owned by the active window, which takes no input until the
/// box is dismissed.
std::unique_ptr<MessageBox> makeWin32MessageBox();
/// The shell's "open" verb (ShellExecuteW) with the address as one argument, never a
/// command line: the default browser gets it as it is.
std::unique_ptr<LinkOpener> makeWin32LinkOpener();
/// The system's code pages, by the IANA name (or alias) that an XML declaration gives;
/// UTF-16 of either byte order decoded here. A name without a code page reads as UTF-8.
std::unique_ptr<TextDecoder> makeWin32TextDecoder();
/// Dates as GetDateFormatEx writes them for the user's locale, in the local time zone.
std::unique_ptr<DateFormat> makeWin32DateFormat();
/// Downloads over WinHTTP, as the transport of the download transaction, on a thread of its
/// own that the caller's thread waits for: a stop or the total time limit ends the wait at
/// once and closes the request.
std::unique_ptr<Downloader> makeWinHttpDownloader(std::string user_agent,
                                                  DownloadLimits limits = {});
/// Downloads through the download helper at `helper` (fetch-feed.exe), one process per
/// download, which does what makeWinHttpDownloader's does. A helper that cannot be
/// started, or that ends without an outcome, fails the download as a broken
/// installation, with a reason that names it. The helper's input is closed as soon as a
/// stop is requested, or when it runs on past the download's time limit, and it is ended
/// when it has not ended shortly after; the download returns once it has ended.
std::unique_ptr<Downloader> makeHelperDownloader(std::filesystem::path helper,
                                                 std::string user_agent,
                                                 DownloadLimits limits = {});
/// fetch-feed.exe in this program's own folder; empty when the system cannot say
/// where this program is.
std::filesystem::path downloadHelper();
/// InternetGetConnectedStateEx's answer, passed on unchanged (1 connected, 0 not).
std::unique_ptr<Connectivity> makeWinInetConnectivity();
/// %LOCALAPPDATA%\`organisation`\`application`, from the known-folder call.
std::unique_ptr<LocalStore> makeLocalAppDataStore(std::string organisation,
                                                  std::string application);

/// The window system over the Win32 API. COM must be initialised on the calling
/// thread (the windows' accessible objects are COM objects). `program_title`
/// titles the report of an untrapped error.
std::unique_ptr<WindowSystem> makeWin32WindowSystem(Services services,
                                                    std::string program_title = "prjRss");

} // namespace platform
