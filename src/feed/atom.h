// What the window shows of an Atom 1.0 feed: the feed's title and its first
// entries, read from the document's elements and their namespaces. An RSS
// feed is read by the tag scan (presentation.h) instead.
#pragma once

#include "feed/presentation.h"
#include "platform/services.h"

#include <cstddef>
#include <string_view>

namespace feed {

/// The heading and the first `slots` entries of the Atom document `feed_text`, decoded from
/// `encoding`. Only elements of the Atom namespace count (or of none, when the root `feed` is
/// in none); names are compared byte for byte, prefixes as their declarations bind them.
///
/// - heading: the `title` child of the root; titles: each `entry` child's `title`. The entries
///   of the root are taken in document order; a slot without an entry stays empty.
/// - links: an entry's first `link` with `rel="alternate"` (or its IANA address) or no `rel`,
///   its `href` resolved against every `xml:base` in scope (the link's own among them) and
///   then `feed_address`, by RFC 3986. A step that does not parse is left out; an `href` that
///   does not parse, or with no absolute base to resolve it against, is given as it stands.
/// - descriptions: the entry's `summary`, else its `content`; a `content` with `src`, or of a
///   media type that is no text or XML, gives nothing.
/// - Text constructs by their `type`: `text` (or none), `html` and `xhtml` (constructText);
///   titles on one line, descriptions with their line breaks.
/// - Elements of other namespaces, and those of an entry's `source` (or of any element below
///   an entry's children), never supply a value.
///
/// Malformed markup never stops the reading: an end tag closes the innermost open element
/// whatever its name, and markup that does not end before the text does ends the reading.
/// Linear in the bytes read, whatever the nesting; the reading stops once the heading and
/// `slots` entries are found.
Presentation readAtom(std::string_view feed_text, std::size_t slots, std::string_view encoding,
                      const platform::TextDecoder& decoder, std::string_view feed_address);

} // namespace feed
