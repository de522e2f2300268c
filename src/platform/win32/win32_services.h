// The Windows backend's real services: the message box, link opener, text
// decoder and window system over the Win32 API, the WinHTTP download, the
// WinINet connection state and the local application-data folder. Text is
// UTF-8 everywhere in the program and UTF-16 only at the Windows API
// (win32_text.h converts at that edge).
#pragma once

#include "platform/application.h"
#include "platform/services.h"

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
