// The window process's side of one run of the download helper: when it is
// asked to end, when it is killed, what it wrote and what that makes of the
// download. Written once over HelperProcess, which each system fills with its
// own calls for a child process (POSIX in src/platform/linux/, Win32 in
// src/platform/win32/).
#pragma once

#include "platform/services.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace platform::download_helper {

/// A helper started with its standard input a pipe that this process holds
/// and never writes, and its standard output a pipe that this process reads.
class HelperProcess {
public:
    virtual ~HelperProcess() = default;

    /// Whether the helper has ended; never waits.
    virtual bool ended() = 0;
    /// Waits up to `timeout`, less when the helper ends first or, while
    /// `reading`, writes; true when there is output to read (or its end).
    virtual bool waitForOutput(std::chrono::milliseconds timeout, bool reading) = 0;
    /// Appends to `text` some of what the helper has written, after waitForOutput
    /// said there is some; false once its output is closed.
    virtual bool readSome(std::string& text) = 0;
    /// Closes the helper's input, on which it stops its download and ends, and
    /// does whatever else the system has to tell it so.
    virtual void askToEnd() = 0;
    /// Ends the helper at once.
    virtual void kill() = 0;
    /// Once ended: whether it exited with status 0, and, when it did not, how it
    /// ended ("ended with status 3", "was ended by signal SIGKILL").
    virtual bool exitedCleanly() = 0;
    virtual std::string howItEnded() = 0;
};

/// Waits for `process`, the helper named `helper` (its path in UTF-8), to end, and gives the
/// download's outcome: the one it wrote when it exited cleanly with one, else a failure. It is
/// asked to end once a stop is requested on `stop`, once the download's time limit (`limits`) and
/// an allowance for starting and reporting have passed, or once it has written more than an outcome
/// can be; it is killed when it has not ended a short grace after that.
DownloadOutcome waitForOutcome(HelperProcess& process, const std::string& helper,
                               const DownloadLimits& limits, const std::stop_token& stop);

/// What starting the helper gives: the running helper, or the failure to report.
using Started = std::variant<std::unique_ptr<HelperProcess>, DownloadOutcome>;
/// Starts the helper with `arguments` (without its own name), its input and
/// output pipes to this process.
using Start = std::function<Started(const std::vector<std::string>& arguments)>;

/// The window process's Downloader: each download starts the helper named
/// `helper` (its path in UTF-8) through `start`, with the request as its
/// arguments, and waits for its outcome (waitForOutcome).
std::unique_ptr<Downloader> makeDownloader(std::string helper, std::string user_agent,
                                           DownloadLimits limits, Start start);

/// The helper at `helper` could not be started, for `why`: the installation's
/// fault, unless `system_short` (of processes, memory or handles at the time).
DownloadOutcome notStarted(const std::string& helper, const std::string& why, bool system_short);

} // namespace platform::download_helper
