#include "feed/tag_scanner.h"

#include "platform/errors.h"

#include <limits>

namespace feed {

namespace {

/// 1-based position of the first `tag` that begins at or after `start`, 0 when there is none
/// or when `start` lies beyond the end of the text.
std::int64_t findFrom(std::string_view text, std::string_view tag, std::int64_t start) {
    if (start < 1)
        throw platform::Error(platform::ErrorKind::InvalidArgument,
                              "text search started at position " + std::to_string(start));
    if (start > static_cast<std::int64_t>(text.size()))
        return 0;
    const auto found = text.find(tag, static_cast<std::size_t>(start - 1));
    if (found == std::string_view::npos)
        return 0;
    return static_cast<std::int64_t>(found) + 1;
}

} // namespace

void SearchTag(ScanState& state, std::string_view tag_open, std::string_view tag_close) {
    if (state.search_pos == std::numeric_limits<std::int64_t>::max())
        throw platform::Error(platform::ErrorKind::Overflow, "search cursor at its maximum");
    state.search_pos += 1;
    const std::int64_t start = state.search_pos;
    const std::string_view text = state.feed_text;

    // A missing open tag is position 0, so its "end" falls near the top of the text; the
    // close tag is still looked for from the cursor, which gives the long value.
    const std::int64_t open_end =
        findFrom(text, tag_open, start) + static_cast<std::int64_t>(tag_open.size()) - 1;
    state.search_pos = findFrom(text, tag_close, start) - 1;
    if (state.search_pos < 0)
        throw platform::Error(platform::ErrorKind::InvalidArgument,
                              "close tag " + std::string(tag_close) + " not found");
    const std::int64_t length = state.search_pos - open_end;
    if (length < 0)
        throw platform::Error(platform::ErrorKind::InvalidArgument,
                              "close tag " + std::string(tag_close) + " before the end of " +
                                  std::string(tag_open));
    state.tag_value.assign(
        text.substr(static_cast<std::size_t>(open_end), static_cast<std::size_t>(length)));
}

} // namespace feed
