// An RSS feed is not parsed as XML: its values are cut out of the raw text by a
// plain scan with a moving cursor, exactly as the window has always done it
// (an Atom feed is read by readAtom, feed/atom.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace feed {

/// The scanner's state; these are members of the main window.
struct ScanState {
    std::string feed_text;       ///< raw bytes of the local copy, undecoded
    std::int64_t search_pos = 0; ///< 1-based byte cursor; 0 before the first search
    std::string tag_value;       ///< raw value of the last search that completed
};

/// Looks for `tag_open` and for `tag_close` from the byte after the cursor and stores the bytes
/// between them in `tag_value`, leaving the cursor on the last byte before the close tag.
///
/// Both tags are looked for from the same start, byte for byte, case told apart. Edges:
/// - cursor at INT64_MAX: Overflow, nothing changed;
/// - cursor below 0 (it is -1 after a missing close tag): the cursor becomes the start
///   (0 for -1) and InvalidArgument is thrown;
/// - close tag not found: the cursor becomes -1, InvalidArgument;
/// - close tag found before the open tag's end: the cursor stands just before that close
///   tag, InvalidArgument;
/// - open tag not found but the close tag found: the value starts at position
///   `tag_open.size()` of the whole text (the long value).
/// `tag_value` is written only when the search completes. Linear in the bytes passed over: the
/// open tag is looked for beyond the close tag only when it is not found before it, and not at
/// all when the close tag is missing.
void SearchTag(ScanState& state, std::string_view tag_open, std::string_view tag_close);

/// SearchTag without the copy: the value is returned as a view of `state.feed_text` and
/// `tag_value` is not touched. Moves the cursor and throws exactly as SearchTag does.
std::string_view FindTag(ScanState& state, std::string_view tag_open, std::string_view tag_close);

} // namespace feed
