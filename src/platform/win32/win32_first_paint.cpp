/*
 * Holds back each download until a window has been painted, then passes it unchanged to the
 * wrapped downloader. The waiting happens on the thread that calls download, which sleeps on an
 * event shared by the process, and firstPaintDone wakes it. Because the event is manual-reset and
 * the flag stays set, downloads begun after the first paint do not wait.
 */
#include "platform/win32/win32_first_paint.h"

#include "platform/win32/win32_api.h"

#include <atomic>
#include <utility>

namespace platform {
namespace {

/// Set once a window has been painted; never closed.
HANDLE firstPaint() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::atomic<bool> painted{false};

class AfterFirstPaint final : public Downloader {
public:
    AfterFirstPaint(std::unique_ptr<Downloader> downloader, std::chrono::milliseconds patience)
        : downloader_(std::move(downloader)), patience_(patience) {}

    DownloadOutcome download(const std::string& url, const std::filesystem::path& file,
                             std::stop_token stop) override {
        // In slices, so that a stop asked for meanwhile is seen soon.
        constexpr std::chrono::milliseconds slice{50};
        // Counts slices, not measured time: a patience of 120 ms allows waits at 0, 50 and 100, so
        // up to about 150 ms.
        for (auto waited = std::chrono::milliseconds(0);
             !painted && !stop.stop_requested() && waited < patience_; waited += slice)
            WaitForSingleObject(firstPaint(), static_cast<DWORD>(slice.count()));
        // Reached after a stop as well, so the outcome of a stopped download is still the wrapped
        // downloader's to give.
        return downloader_->download(url, file, std::move(stop));
    }
    const DownloadLimits& limits() const override { return downloader_->limits(); }

private:
    std::unique_ptr<Downloader> downloader_;
    std::chrono::milliseconds patience_;
};

} // namespace

void firstPaintDone() {
    // The flag is set before the event, so a waiter woken by the event finds it set and leaves its
    // loop.
    if (!painted.exchange(true))
        SetEvent(firstPaint());
}

std::unique_ptr<Downloader> startingAfterFirstPaint(std::unique_ptr<Downloader> downloader,
                                                    std::chrono::milliseconds patience) {
    return std::make_unique<AfterFirstPaint>(std::move(downloader), patience);
}

} // namespace platform
