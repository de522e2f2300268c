#include "feed/presentation.h"

#include "feed/atom.h"
#include "feed/display_text.h"
#include "download/download_rules.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace feed {

namespace {

/// The searches of one scan. Values are views of the feed's text, so that none of them is
/// copied whole when only its start can be shown.
class Scan {
public:
    explicit Scan(ScanState& state) : state_(state) {}

    bool found(std::string_view tag_open, std::string_view tag_close) {
        try {
            const std::string_view value = FindTag(state_, tag_open, tag_close);
            begin_ = static_cast<std::size_t>(value.data() - state_.feed_text.data());
            length_ = value.size();
            any_found_ = true;
            return true;
        } catch (const platform::Error&) {
            return false;
        }
    }
    std::string_view value() const {
        return std::string_view(state_.feed_text).substr(begin_, length_);
    }
    /// Leaves in the state's tag_value what the searches, each copying its value, would have.
    void finish() {
        if (any_found_)
            state_.tag_value.assign(value());
    }

private:
    ScanState& state_;
    // The last value found, as its place in the feed's text.
    std::size_t begin_ = 0;
    std::size_t length_ = 0;
    bool any_found_ = false;
};

/// Whether the text's root element is an Atom feed's; the start of the text tells.
bool isAtom(std::string_view text) {
    platform::download_rules::FeedCheck check;
    constexpr std::size_t piece_size = 4096;
    while (!text.empty() && check.mayBeFeed() && !check.format()) {
        check.add(text.substr(0, piece_size));
        text.remove_prefix(std::min(piece_size, text.size()));
    }
    return check.format() == platform::download_rules::FeedFormat::Atom;
}

} // namespace

Presentation present(ScanState& state, int slot_count, const platform::TextDecoder& decoder,
                     std::string_view feed_address) {
    const auto slots = static_cast<std::size_t>(std::max(slot_count, 0));
    Presentation shown{{},
                       std::vector<std::string>(slots),
                       std::vector<std::string>(slots),
                       std::vector<std::string>(slots)};
    const std::string encoding = feedEncoding(state.feed_text, decoder);
    if (isAtom(state.feed_text))
        return readAtom(state.feed_text, slots, encoding, decoder, feed_address);

    state.search_pos = 0;
    Scan scan(state);
    if (scan.found("<title>", "</title>"))
        shown.heading = titleText(scan.value(), encoding, decoder);

    // Without an image block its search would leave the cursor at the top again, and the
    // channel's own title would show as the first item.
    const std::int64_t after_channel_title = state.search_pos;
    if (!scan.found("<image>", "</image>"))
        state.search_pos = after_channel_title;
    // The cursor lies within the text (or is -1), so this cannot overflow.
    state.search_pos += 1;

    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (!scan.found("<title>", "</title>"))
            break;
        shown.titles[slot] = titleText(scan.value(), encoding, decoder);
        if (!scan.found("<link>", "</link>"))
            break;
        shown.links[slot] = linkText(scan.value(), encoding, decoder);
        if (!scan.found("<description>", "</description>"))
            break;
        shown.descriptions[slot] = descriptionText(scan.value(), encoding, decoder);
    }
    scan.finish();
    return shown;
}

} // namespace feed
