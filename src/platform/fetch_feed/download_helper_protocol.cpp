/*
 * Turns a download request into a command line and back, and a download's outcome into text and
 * back, then runs the helper's side of that exchange. The window process calls arguments to start
 * the helper and parseOutcome on what it wrote; in between, serve calls parseArguments, downloads,
 * and writes what formatOutcome gives. Each writer and its reader must change together, as nothing
 * in the text carries a version. Both readers give none for input that does not fit rather than a
 * partly filled result.
 */
#include "platform/fetch_feed/download_helper_protocol.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stop_token>
#include <system_error>
#include <thread>

namespace platform::download_helper {
namespace {

// The names keep their "=", because parseArguments cuts each argument just after it and looks the
// result up by these same constants.
constexpr std::string_view user_agent_option = "--user-agent=";
constexpr std::string_view connect_timeout_option = "--connect-timeout=";
constexpr std::string_view low_speed_limit_option = "--low-speed-limit=";
constexpr std::string_view low_speed_time_option = "--low-speed-time=";
constexpr std::string_view total_timeout_option = "--total-timeout=";
constexpr std::string_view max_body_bytes_option = "--max-body-bytes=";
constexpr std::string_view max_redirects_option = "--max-redirects=";
constexpr std::string_view ca_file_option = "--ca-file=";
constexpr std::string_view end_of_options = "--";

std::string option(std::string_view name, std::string_view value) {
    return std::string(name) + std::string(value);
}

std::string option(std::string_view name, std::int64_t value) {
    // The string made here selects the overload above, so this does not call itself.
    return option(name, std::to_string(value));
}

/// A whole non-negative decimal number, or none.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text and values too large for 64 bits set the error. The end check refuses trailing
    // characters: "12x" stops at the x and gives none, not 12.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// A broken installation is what the window process finds when the helper
// fails; the helper itself never says so.
constexpr int last_failure = static_cast<int>(DownloadFailure::CannotReplace);

} // namespace

std::vector<std::string> arguments(const Request& request) {
    const DownloadLimits& limits = request.limits;
    std::vector<std::string> result = {
        option(user_agent_option, request.user_agent),
        option(connect_timeout_option, limits.connect_timeout.count()),
        option(low_speed_limit_option, limits.low_speed_bytes_per_second),
        option(low_speed_time_option, limits.low_speed_time.count()),
        option(total_timeout_option, limits.total_timeout.count()),
        option(max_body_bytes_option, limits.max_body_bytes),
        option(max_redirects_option, limits.max_redirects),
    };
    // An empty CA file is left out altogether, and parseArguments turns the missing option back
    // into an empty string.
    if (!limits.ca_file.empty())
        result.push_back(option(ca_file_option, limits.ca_file));
    // What follows this mark is taken by position, so an address or a path may itself begin with
    // dashes or contain "=".
    result.emplace_back(end_of_options);
    result.push_back(request.url);
    // UTF-8 on every system (on Windows, string() would give the ANSI code page).
    const std::u8string copy = request.copy.u8string();
    result.emplace_back(copy.begin(), copy.end());
    return result;
}

std::optional<Request> parseArguments(std::span<const std::string_view> arguments) {
    // Keys and values are views into the caller's arguments, which must outlive the parsing; what
    // goes into the Request is copied.
    std::map<std::string_view, std::string_view> given;
    std::size_t next = 0;
    // Stops at the first "--". With seven options next is 7 and ten arguments leave the required
    // 3; without the mark next reaches the size and leaves 0, which is refused.
    for (; next < arguments.size() && arguments[next] != end_of_options; ++next) {
        const std::string_view argument = arguments[next];
        const std::size_t equals = argument.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        // Only the first "=" divides, so a user agent containing one stays whole. emplace reports
        // a name already present, so a repeated option is refused instead of one value silently
        // winning.
        if (!given.emplace(argument.substr(0, equals + 1), argument.substr(equals + 1)).second)
            return std::nullopt;
    }
    // The end of the options, then the address and the copy.
    if (arguments.size() - next != 3)
        return std::nullopt;

    Request request;
    request.url = std::string(arguments[next + 1]);
    const std::string_view copy = arguments[next + 2];
    request.copy = std::filesystem::path(std::u8string(copy.begin(), copy.end()));
    // Takes the option out of the map, so that whatever remains after all the calls is an option
    // this helper does not know.
    auto take = [&given](std::string_view name) -> std::optional<std::string_view> {
        const auto found = given.find(name);
        if (found == given.end())
            return std::nullopt;
        const std::string_view value = found->second;
        given.erase(found);
        return value;
    };
    auto takeNumber = [&](std::string_view name) -> std::optional<std::int64_t> {
        const auto text = take(name);
        return text ? number(*text) : std::nullopt;
    };
    const auto user_agent = take(user_agent_option);
    const auto connect_timeout = takeNumber(connect_timeout_option);
    const auto low_speed_limit = takeNumber(low_speed_limit_option);
    const auto low_speed_time = takeNumber(low_speed_time_option);
    const auto total_timeout = takeNumber(total_timeout_option);
    const auto max_body_bytes = takeNumber(max_body_bytes_option);
    const auto max_redirects = takeNumber(max_redirects_option);
    const auto ca_file = take(ca_file_option);
    // The CA file is the one option that may be absent. A number that is missing and one that is
    // malformed both arrive here as none.
    if (!user_agent || !connect_timeout || !low_speed_limit || !low_speed_time || !total_timeout ||
        !max_body_bytes || !max_redirects || !given.empty())
        return std::nullopt;
    request.user_agent = std::string(*user_agent);
    DownloadLimits& limits = request.limits;
    limits.connect_timeout = std::chrono::seconds(*connect_timeout);
    limits.low_speed_bytes_per_second = static_cast<long>(*low_speed_limit);
    limits.low_speed_time = std::chrono::seconds(*low_speed_time);
    limits.total_timeout = std::chrono::seconds(*total_timeout);
    limits.max_body_bytes = *max_body_bytes;
    limits.max_redirects = static_cast<long>(*max_redirects);
    limits.ca_file = ca_file ? std::string(*ca_file) : std::string();
    return request;
}

std::string formatOutcome(const DownloadOutcome& outcome) {
    return std::to_string(outcome.ok ? 1 : 0) + " " +
           std::to_string(static_cast<int>(outcome.failure)) + " " +
           std::to_string(outcome.not_modified ? 1 : 0) + "\n" + outcome.reason;
}

// A text cut off before its first newline gives none. A reason cut short cannot be noticed here,
// which is why waitForOutcome also asks for a clean exit.
std::optional<DownloadOutcome> parseOutcome(std::string_view text) {
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(0, line_end);
    // Exactly "D D D": the flags one digit each, the failure a small number.
    if (line.size() < 5 || line[1] != ' ' || line[line.size() - 2] != ' ')
        return std::nullopt;
    const auto ok = number(line.substr(0, 1));
    // Drops the two characters at each end: in "0 12 0", of length 6, it takes 2 characters from
    // index 2, "12". The length check above keeps these subtractions from wrapping.
    const auto failure = number(line.substr(2, line.size() - 4));
    const auto not_modified = number(line.substr(line.size() - 1));
    if (!ok || !failure || !not_modified || *ok > 1 || *not_modified > 1 || *failure > last_failure)
        return std::nullopt;

    DownloadOutcome outcome;
    outcome.ok = *ok == 1;
    // Cast only after the range check, so a number beyond last_failure never becomes a
    // DownloadFailure.
    outcome.failure = static_cast<DownloadFailure>(*failure);
    outcome.not_modified = *not_modified == 1;
    outcome.reason = std::string(text.substr(line_end + 1));
    // Success may be either modified or not, but carries no failure and no reason; a failure needs
    // a kind and a reason and cannot be "not modified".
    const bool consistent = outcome.ok
                                ? outcome.failure == DownloadFailure::None && outcome.reason.empty()
                                : outcome.failure != DownloadFailure::None &&
                                      !outcome.not_modified && !outcome.reason.empty();
    if (!consistent)
        return std::nullopt;
    return outcome;
}

int serve(std::span<const std::string_view> arguments,
          const std::function<std::unique_ptr<Downloader>(const Request&)>& make_downloader,
          std::function<void()> wait_for_input_end,
          const std::function<bool(const std::string&)>& write_out) {
    const std::optional<Request> request = parseArguments(arguments);
    if (!request) {
        std::fputs("fetch-feed downloads the feed for the reader, which starts it; it is not run "
                   "by hand\n",
                   stderr);
        return 2;
    }

    // The window process never writes to the helper's input: its end closes
    // when the download is abandoned or the window process is gone. Never
    // destroyed: the watching thread may still use it while the program ends.
    static std::stop_source& abandoned = *new std::stop_source;
    try {
        // Detached because the wait may last as long as the process; joining it would keep a
        // finished helper from exiting.
        std::thread([wait = std::move(wait_for_input_end)] {
            wait();
            abandoned.request_stop();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (a process limit reached): the download goes on unwatched, and
        // the window process, which ends a helper it gives up on, still stops it.
    }

    const std::unique_ptr<Downloader> downloader = make_downloader(*request);
    // A stop requested before this call is not lost: the token keeps showing it.
    const DownloadOutcome outcome =
        downloader->download(request->url, request->copy, abandoned.get_token());
    // A failed download also exits with 0, since the failure is in the text; waitForOutcome
    // disregards an outcome from a helper that exits otherwise.
    return write_out(formatOutcome(outcome)) ? 0 : 1;
}

} // namespace platform::download_helper
