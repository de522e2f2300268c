// The first download waits for the program's first paint. A program of its own:
// the mark is the process's, once, and no other test may paint before these.
// They run in the order written.
#include "platform/win32/win32_first_paint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// A downloader that notes whether the first paint had been marked when it was
/// asked to download.
class Noting final : public platform::Downloader {
public:
    explicit Noting(const std::atomic<bool>& marked) : marked_(marked) {}
    platform::DownloadOutcome download(const std::string&, const std::filesystem::path&,
                                       std::stop_token) override {
        ++calls;
        after_mark = marked_.load();
        platform::DownloadOutcome outcome;
        outcome.reason = "from the downloader";
        return outcome;
    }
    const platform::DownloadLimits& limits() const override { return limits_; }

    int calls = 0;
    bool after_mark = false;

private:
    const std::atomic<bool>& marked_;
    platform::DownloadLimits limits_;
};

std::unique_ptr<platform::Downloader> waiting(Noting*& noting, const std::atomic<bool>& marked,
                                              std::chrono::milliseconds patience) {
    auto inner = std::make_unique<Noting>(marked);
    noting = inner.get();
    return platform::startingAfterFirstPaint(std::move(inner), patience);
}

// Without a paint, a stop or the patience still lets the download go on.
TEST(FirstPaint, NoneStillLetsTheDownloadGoOnAfterAStopOrThePatience) {
    const std::atomic<bool> marked{false};
    Noting* noting = nullptr;
    std::stop_source stop;
    stop.request_stop();
    const auto stopped = waiting(noting, marked, 1h);
    EXPECT_EQ(stopped->download("http://a/", "feed.xml", stop.get_token()).reason,
              "from the downloader");
    EXPECT_EQ(noting->calls, 1);

    const auto impatient = waiting(noting, marked, 100ms);
    EXPECT_EQ(impatient->download("http://a/", "feed.xml", {}).reason, "from the downloader");
    EXPECT_EQ(noting->calls, 1);
}

TEST(FirstPaint, TheDownloadStartsOnlyOnceItIsMarked) {
    std::atomic<bool> marked{false};
    Noting* noting = nullptr;
    const auto downloader = waiting(noting, marked, 1h);
    std::thread painter([&marked] {
        std::this_thread::sleep_for(300ms);
        marked = true;
        platform::firstPaintDone();
    });
    downloader->download("http://a/", "feed.xml", {});
    painter.join();
    EXPECT_EQ(noting->calls, 1);
    EXPECT_TRUE(noting->after_mark);

    // Once marked, later downloads do not wait: with an hour's patience, this returns at all.
    downloader->download("http://a/", "feed.xml", {});
    EXPECT_EQ(noting->calls, 2);
}

} // namespace
