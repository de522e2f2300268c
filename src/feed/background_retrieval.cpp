#include "feed/background_retrieval.h"

#include "feed/retrieval.h"

#include <utility>

namespace feed {

BackgroundRetrieval::BackgroundRetrieval(platform::Downloader& downloader,
                                         platform::LocalStore& store, std::string feed_url)
    : feed_url_(std::move(feed_url)), worker_([this, &downloader, &store] {
          // Whatever the retrieval throws belongs to the thread that takes the text.
          try {
              text_ = retrieveFeed(downloader, store, feed_url_, &abandoned_, &origin_);
          } catch (...) {
              error_ = std::current_exception();
          }
          finished_.store(true, std::memory_order_release);
      }) {}

BackgroundRetrieval::~BackgroundRetrieval() {
    abandon();
    if (worker_.joinable())
        worker_.join();
}

std::string BackgroundRetrieval::text() {
    if (worker_.joinable())
        worker_.join();
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    return std::exchange(text_, {});
}

} // namespace feed
