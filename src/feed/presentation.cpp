#include "feed/presentation.h"

#include "feed/display_text.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstddef>

namespace feed {

namespace {

bool found(ScanState& state, std::string_view tag_open, std::string_view tag_close) {
    try {
        SearchTag(state, tag_open, tag_close);
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

} // namespace

Presentation present(ScanState& state, int slot_count, const platform::TextDecoder& decoder) {
    const auto slots = static_cast<std::size_t>(std::max(slot_count, 0));
    Presentation shown{{},
                       std::vector<std::string>(slots),
                       std::vector<std::string>(slots),
                       std::vector<std::string>(slots)};
    const std::string encoding = feedEncoding(state.feed_text, decoder);

    state.search_pos = 0;
    if (found(state, "<title>", "</title>"))
        shown.heading = titleText(state.tag_value, encoding, decoder);

    // Without an image block its search would leave the cursor at the top again, and the
    // channel's own title would show as the first item.
    const std::int64_t after_channel_title = state.search_pos;
    if (!found(state, "<image>", "</image>"))
        state.search_pos = after_channel_title;
    // The cursor lies within the text (or is -1), so this cannot overflow.
    state.search_pos += 1;

    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (!found(state, "<title>", "</title>"))
            break;
        shown.titles[slot] = titleText(state.tag_value, encoding, decoder);
        if (!found(state, "<link>", "</link>"))
            break;
        shown.links[slot] = linkText(state.tag_value, encoding, decoder);
        if (!found(state, "<description>", "</description>"))
            break;
        shown.descriptions[slot] = descriptionText(state.tag_value, encoding, decoder);
    }
    return shown;
}

} // namespace feed
