#include "feed/tag_scanner.h"

#include "platform/errors.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace feed {

namespace {

/// Index of the first `tag` in `text` that begins at or after `from`, npos when there is none.
std::size_t findFrom(std::string_view text, std::string_view tag, std::size_t from) {
    if (from > text.size())
        return std::string_view::npos;
#ifdef __GLIBC__
    // glibc's memmem skips ahead by the tag's length, several times faster than find's
    // byte-wise search for the tag's first byte, which is the frequent '<' in a feed.
    const void* found = memmem(text.data() + from, text.size() - from, tag.data(), tag.size());
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
#else
    return text.find(tag, from);
#endif
}

} // namespace

std::string_view FindTag(ScanState& state, std::string_view tag_open, std::string_view tag_close) {
    if (state.search_pos == std::numeric_limits<std::int64_t>::max())
        throw platform::Error(platform::ErrorKind::Overflow, "search cursor at its maximum");
    state.search_pos += 1;
    const std::int64_t start = state.search_pos;
    if (start < 1)
        throw platform::Error(platform::ErrorKind::InvalidArgument,
                              "text search started at position " + std::to_string(start));
    const std::string_view text = state.feed_text;
    const auto from = static_cast<std::size_t>(start - 1);

    // The close tag first: when it is missing, where the open tag lies does not matter.
    const std::size_t close = findFrom(text, tag_close, from);
    if (close == std::string_view::npos) {
        state.search_pos = -1;
        throw platform::Error(platform::ErrorKind::InvalidArgument,
                              "close tag " + std::string(tag_close) + " not found");
    }
    state.search_pos = static_cast<std::int64_t>(close);

    // An open tag that ends by the close tag is the first one from the start, and the bytes
    // up to the close tag are all that need reading for it.
    std::size_t open = findFrom(text.substr(0, close), tag_open, from);
    if (open == std::string_view::npos) {
        // Whether there is one further on (the close tag then comes before its end) or none
        // at all (the long value) is settled by the bytes past the close tag.
        const std::size_t overlap = tag_open.empty() ? 0 : tag_open.size() - 1;
        open = findFrom(text, tag_open, std::max(from, close - std::min(close, overlap)));
    }
    // A missing open tag is 0 in one-based positions, so its "end" falls near the top of the
    // text; the value then runs from there to the close tag, which gives the long value.
    const std::int64_t open_end =
        (open == std::string_view::npos ? 0 : static_cast<std::int64_t>(open) + 1) +
        static_cast<std::int64_t>(tag_open.size()) - 1;
    const std::int64_t length = state.search_pos - open_end;
    if (length < 0)
        throw platform::Error(platform::ErrorKind::InvalidArgument,
                              "close tag " + std::string(tag_close) + " before the end of " +
                                  std::string(tag_open));
    return text.substr(static_cast<std::size_t>(open_end), static_cast<std::size_t>(length));
}

void SearchTag(ScanState& state, std::string_view tag_open, std::string_view tag_close) {
    state.tag_value.assign(FindTag(state, tag_open, tag_close));
}

} // namespace feed
