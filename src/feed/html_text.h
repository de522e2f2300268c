// Plain text out of the HTML of item descriptions, in portable C++ alone: the words a reader
// of the page would see, before the display texts fold their white space. The description's
// bytes are decoded and its XML layer (CDATA, references) resolved first; htmlToText reads the
// HTML that is left, and limitCombiningMarks bounds what a label must lay out per character.
// Both are pure functions over UTF-8, linear in time and memory whatever the input holds.
#pragma once

#include <string>
#include <string_view>

namespace feed {

/// The text a reader of the HTML `html` (UTF-8) would see, as UTF-8. No file, address or other
/// resource is ever opened: attribute values are skipped unread.
///
/// - Tags give no text. Comments, `<!...>` (DOCTYPE, `<![if ...]>`), `<?...?>` and `</>` are
///   dropped. The content of script, style, head, title, template, iframe, noembed and noframes
///   is dropped up to the element's end tag; when the end tag never comes, the element ends
///   right after its start tag, so its content shows as ordinary HTML. The content of
///   noscript is shown: it is written for a reader that runs no scripts, as this one.
/// - `br` gives a line break; block elements (p, div, li, tr, h1-h6, table, pre, ...) give one
///   at their start and end tags; td and th give a blank. Every other element, img included,
///   gives only its content.
/// - Source white space gives a blank, except that inside pre and listing a line break or
///   carriage return gives a line break. Runs are left for the caller to fold.
/// - All of HTML's named character references are decoded, the legacy ones also without ';'
///   (the longest name that matches wins: "&notit;" is "¬it;"). Numeric references, decimal
///   or hex, need no ';'; one to 0, a surrogate or past U+10FFFF gives U+FFFD, one to
///   128-159 gives the windows-1252 character of that byte, as browsers do. An '&' that starts
///   no known reference is text. Decoded text is never read as markup again.
/// - No-break spaces come out as blanks, so that they fold like other spaces.
/// - A '<' that is not followed by a letter, '/', '!' or '?' is text ("a < b"). Markup that no
///   '>' closes before the end of the input is text too ("text <b" shows as it stands). A
///   comment that no "-->" closes ends at its first '>'. A tag that reads to the end of the
///   input only because it takes quotes as quotes (a quoted value left open, or its '>' in
///   quotes) ends at its first '>' instead, and so does every tag after it.
/// - Bytes that are not UTF-8 come out as U+FFFD, so the result is always valid UTF-8. Control
///   characters, from the source or from references, are passed on.
std::string htmlToText(std::string_view html);

/// `utf8` in Unicode's Stream-Safe Text Format (UAX 15, Unicode Normalization Forms): no run
/// of more than 30 non-starters (canonical combining class > 0), counted as in the NFKD form,
/// so a precomposed "é" counts its accent. Where a character would make the run longer, a
/// U+034F COMBINING GRAPHEME JOINER is put before it and the count starts again; nothing is
/// dropped. Text already in the format comes back unchanged. Bytes that are not UTF-8 come
/// out as U+FFFD.
std::string limitCombiningMarks(std::string_view utf8);

} // namespace feed
