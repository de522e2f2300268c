// The feed's retrieval (retrieveFeed: the download into the local copy, then
// the read of the copy) on a worker thread of its own, so that the one
// user-interface thread goes on painting and answering the window manager
// while a slow site takes its time.
//
// Data flow: the splash window starts one as soon as it knows the machine is
// online, so that the download overlaps its animation; the main window's load
// takes it over from the splash (asked by name, as the edition's key holder),
// or starts its own when there is none, and takes the copy's text once it is
// done, waiting for it through WindowSystem::waitResponsive only when the
// splash needs the filled window. (Where no thread can be had, the retrieval
// runs on the caller's thread instead.) The worker runs only
// the downloader and the local store, never a window's code, and nothing else
// uses those two services until it has finished.
#pragma once

#include "feed/retrieval.h"
#include "platform/services.h"

#include <atomic>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace feed {

class BackgroundRetrieval {
public:
    /// Starts retrieveFeed(downloader, store, feed_url) on a new thread. Both services must
    /// outlive this object. When no thread can be started, the retrieval runs here, on the
    /// caller's thread, and is finished when the constructor returns.
    BackgroundRetrieval(platform::Downloader& downloader, platform::LocalStore& store,
                        std::string feed_url);
    /// Abandons the retrieval if it still runs (see abandon) and waits for its thread.
    ~BackgroundRetrieval() = default;
    BackgroundRetrieval(const BackgroundRetrieval&) = delete;
    BackgroundRetrieval& operator=(const BackgroundRetrieval&) = delete;

    const std::string& feedUrl() const { return feed_url_; }
    /// True once the worker is done, so that text() returns at once. Never blocks.
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    /// Stops the download: it ends within about a second, the copy left as it was and no
    /// temporary file beside it; finished() turns true soon after. Nothing when it is done.
    void abandon() { worker_.request_stop(); }
    /// Waits for the worker, then returns what retrieveFeed returned or throws what it threw.
    /// Once only: a second call returns empty text.
    std::string text();
    /// Whether the text is an earlier run's copy; read it once text() has returned.
    const CopyOrigin& origin() const { return origin_; }

private:
    /// The worker's whole run: the retrieval's text or error kept for text(), then finished.
    void retrieve(platform::Downloader& downloader, platform::LocalStore& store,
                  std::stop_token stop);

    std::string feed_url_;
    std::atomic<bool> finished_{false};
    std::string text_;
    CopyOrigin origin_;
    std::exception_ptr error_;
    /// Last, so that its end (a stop requested, then joined) comes before the rest goes.
    std::jthread worker_;
};

/// A window that may have started the feed's retrieval before the main window was loaded.
class RetrievalHolder {
public:
    /// The retrieval of `feed_url` that this window started, now the caller's; nullptr when
    /// it started none for that address, or has handed it over already.
    virtual std::unique_ptr<BackgroundRetrieval> takeRetrieval(const std::string& feed_url) = 0;

protected:
    ~RetrievalHolder() = default;
};

} // namespace feed
