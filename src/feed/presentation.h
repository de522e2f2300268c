// The scan that the main window's presentation step runs over the feed, and
// the texts it derives for the window. The window itself is not touched here.
#pragma once

#include "feed/tag_scanner.h"
#include "platform/services.h"

#include <string>
#include <string_view>
#include <vector>

namespace feed {

/// What the window shows, derived by the presentation step. All texts are UTF-8 display forms.
struct Presentation {
    std::string heading;                   ///< channel title, display form
    std::vector<std::string> titles;       ///< slot_count entries
    std::vector<std::string> links;        ///< slot_count entries, link form
    std::vector<std::string> descriptions; ///< slot_count entries
};

/// Resets the cursor, takes the first title as the channel's, passes over the first image block,
/// then takes title, link and description per slot in document order.
///
/// An Atom feed (its root element `feed`, as the download's feed check reads it) is read by
/// readAtom (atom.h) instead, its links resolved against `feed_address`; the cursor and
/// tag_value are not used then.
///
/// Every platform::Error of a search is absorbed: the function does not throw. A field whose
/// search fails is empty. Without an image block the items are looked for right after the
/// channel title. The first failed search in the items ends the scan, leaving that field and
/// every later one empty. A negative slot_count counts as 0. The texts are decoded in the
/// encoding of the feed's XML declaration (feedEncoding) by `decoder`. `state.search_pos` and
/// `state.tag_value` are left as the scan left them; `state.feed_text` is not changed.
Presentation present(ScanState& state, int slot_count, const platform::TextDecoder& decoder,
                     std::string_view feed_address = {});

} // namespace feed
