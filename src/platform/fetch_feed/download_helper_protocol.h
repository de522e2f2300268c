// What the window process and its download helper (fetch-feed) say to each
// other. The window process starts the helper with the download's request as
// its arguments; the helper does the download with libcurl and writes the
// outcome to its standard output, then exits. Its standard input is a pipe
// from the window process that is never written: when it closes, because the
// window process is gone, the helper stops the download. An abandoned
// download, or one that runs past its time limit, the window process ends with
// SIGTERM, on which the helper removes its temporary file. So the network
// library and the code that reads what the network sends live only in the
// helper's short life.
#pragma once

#include "platform/services.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::download_helper {

/// One download, as the helper is asked for it.
struct Request {
    std::string user_agent;
    DownloadLimits limits;
    std::string url;
    std::filesystem::path copy;
};

/// The helper's arguments for `request`, without the program's own name; the copy's
/// path in UTF-8 on every system.
std::vector<std::string> arguments(const Request& request);
/// The request that `arguments` (without the program's name) ask for; none when
/// they are not the helper's arguments.
std::optional<Request> parseArguments(std::span<const std::string_view> arguments);

/// The outcome as the helper writes it: one line "ok failure not_modified",
/// then the reason, which may be anything, to the end.
std::string formatOutcome(const DownloadOutcome& outcome);
/// The outcome that `text` gives; none unless it is one that formatOutcome
/// writes (the failure kind known and not BrokenInstallation, success without a failure
/// and a reason).
std::optional<DownloadOutcome> parseOutcome(std::string_view text);

/// The helper's whole run, given its system's calls: the request from
/// `arguments` (without the program's name), downloaded by the downloader that
/// `make_downloader` makes for it and stopped once `wait_for_input_end`, run on
/// a thread of its own, returns; the outcome is written with `write_out`. The
/// exit status: 0 once the outcome is written, 1 when it cannot be, 2 (after
/// saying on standard error how the helper is meant to be called) when the
/// arguments are not a helper's.
int serve(std::span<const std::string_view> arguments,
          const std::function<std::unique_ptr<Downloader>(const Request&)>& make_downloader,
          std::function<void()> wait_for_input_end,
          const std::function<bool(const std::string&)>& write_out);

} // namespace platform::download_helper
