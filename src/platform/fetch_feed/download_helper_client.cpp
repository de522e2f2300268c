#include "platform/fetch_feed/download_helper_client.h"

#include "download/download_rules.h"
#include "platform/fetch_feed/download_helper_protocol.h"

#include <optional>
#include <utility>

namespace platform::download_helper {
namespace {

using Clock = std::chrono::steady_clock;

/// How often the wait for the helper looks at the stop request and the clock,
/// and whether the helper has ended while another process holds its output.
constexpr std::chrono::milliseconds look_interval{100};
/// The same once the helper has closed its output, which it does as it ends.
constexpr std::chrono::milliseconds look_after_close{5};
/// Beyond the download's own time limit, which the helper keeps and reports:
/// time for it to start and to write that report.
constexpr std::chrono::seconds report_allowance{2};
/// How long a helper that was asked to end has before it is killed: enough for
/// one on a busy machine to give up its download, take away its unfinished
/// file and report; a killed helper leaves that file beside the copy until a
/// later download clears it, and its own outcome unsaid. A helper that ends as
/// asked is not waited for any longer than it takes.
constexpr std::chrono::seconds end_grace{2};
/// More than any outcome the helper writes: a reason names an address or a path.
constexpr std::size_t max_outcome_bytes = 64 * 1024;

/// Why the wait for the helper ended it, if it did.
enum class Ending {
    ByItself,
    Abandoned,     ///< a stop was requested
    PastTheLimit,  ///< the download's time limit and the allowance passed
    TalkedTooMuch, ///< it wrote more than an outcome can be
};

/// The helper at `helper` did not do its part: "the download helper HELPER WHAT".
DownloadOutcome broken(const std::string& helper, const std::string& what) {
    return download_rules::failed(DownloadFailure::BrokenInstallation,
                                  "the download helper " + helper + " " + what);
}

class HelperDownloader final : public Downloader {
public:
    HelperDownloader(std::string helper, std::string user_agent, DownloadLimits limits, Start start)
        : helper_(std::move(helper)), user_agent_(std::move(user_agent)),
          limits_(std::move(limits)), start_(std::move(start)) {}

    DownloadOutcome download(const std::string& url, const std::filesystem::path& file,
                             std::stop_token stop) override {
        Started started = start_(arguments({user_agent_, limits_, url, file}));
        if (auto* failure = std::get_if<DownloadOutcome>(&started))
            return std::move(*failure);
        return waitForOutcome(*std::get<std::unique_ptr<HelperProcess>>(started), helper_, limits_,
                              stop);
    }
    const DownloadLimits& limits() const override { return limits_; }

private:
    std::string helper_;
    std::string user_agent_;
    DownloadLimits limits_;
    Start start_;
};

} // namespace

std::unique_ptr<Downloader> makeDownloader(std::string helper, std::string user_agent,
                                           DownloadLimits limits, Start start) {
    return std::make_unique<HelperDownloader>(std::move(helper), std::move(user_agent),
                                              std::move(limits), std::move(start));
}

DownloadOutcome notStarted(const std::string& helper, const std::string& why, bool system_short) {
    return download_rules::failed(system_short ? DownloadFailure::Network
                                               : DownloadFailure::BrokenInstallation,
                                  "the download helper " + helper + " cannot be started: " + why);
}

DownloadOutcome waitForOutcome(HelperProcess& process, const std::string& helper,
                               const DownloadLimits& limits, const std::stop_token& stop) {
    // The helper keeps the download's time limit itself and reports it; this
    // deadline holds however the helper behaves.
    const Clock::time_point deadline = Clock::now() + limits.total_timeout + report_allowance;
    std::string output;
    Ending ending = Ending::ByItself;
    bool reading = true;
    std::optional<Clock::time_point> kill_at;
    const auto end = [&](Ending why) {
        ending = why;
        process.askToEnd();
        kill_at = Clock::now() + end_grace;
    };
    while (!process.ended()) {
        const Clock::time_point now = Clock::now();
        if (kill_at && now >= *kill_at)
            process.kill();
        else if (!kill_at && stop.stop_requested())
            end(Ending::Abandoned);
        else if (!kill_at && now >= deadline)
            end(Ending::PastTheLimit);

        // Once the output is closed the helper is as good as ended: look again soon.
        if (!process.waitForOutput(reading ? look_interval : look_after_close, reading) || !reading)
            continue;
        reading = process.readSome(output);
        if (output.size() > max_outcome_bytes) {
            reading = false;
            if (!kill_at)
                end(Ending::TalkedTooMuch);
        }
    }
    // What it wrote just before it ended; a child of its may hold the output
    // open, so only what is there now.
    if (ending != Ending::TalkedTooMuch) {
        while (output.size() <= max_outcome_bytes &&
               process.waitForOutput(std::chrono::milliseconds(0), true) &&
               process.readSome(output)) {
        }
        if (output.size() > max_outcome_bytes)
            ending = Ending::TalkedTooMuch;
    }

    if (ending == Ending::TalkedTooMuch)
        return broken(helper, "wrote more than an outcome");
    if (const auto outcome = parseOutcome(output); outcome && process.exitedCleanly())
        return *outcome;
    switch (ending) {
    case Ending::ByItself:
    case Ending::TalkedTooMuch:
        break;
    case Ending::Abandoned:
        return download_rules::failed(DownloadFailure::Network, "the download was abandoned");
    case Ending::PastTheLimit:
        return download_rules::failed(
            DownloadFailure::TimedOut,
            "the download helper " + helper + " did not finish within " +
                std::to_string((limits.total_timeout + report_allowance).count()) + " s");
    }
    return broken(helper, process.howItEnded());
}

} // namespace platform::download_helper
