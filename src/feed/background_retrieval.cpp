#include "feed/background_retrieval.h"

#include "feed/retrieval.h"

#include <system_error>
#include <utility>

namespace feed {

BackgroundRetrieval::BackgroundRetrieval(platform::Downloader& downloader,
                                         platform::LocalStore& store, std::string feed_url)
    : feed_url_(std::move(feed_url)) {
    try {
        worker_ = std::jthread([this, &downloader, &store](std::stop_token stop) {
            retrieve(downloader, store, std::move(stop));
        });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit reached): the news still comes, retrieved
        // here, only without the windows being painted meanwhile.
        retrieve(downloader, store, {});
    }
}

void BackgroundRetrieval::retrieve(platform::Downloader& downloader, platform::LocalStore& store,
                                   std::stop_token stop) {
    // Whatever the retrieval throws belongs to the thread that takes the text.
    try {
        text_ = retrieveFeed(downloader, store, feed_url_, std::move(stop), &origin_);
    } catch (...) {
        error_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
}

std::string BackgroundRetrieval::text() {
    if (worker_.joinable())
        worker_.join();
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    return std::exchange(text_, {});
}

} // namespace feed
