// Turns the raw values that the tag scanner cuts out of the feed into the
// texts a reader of the feed would see. The raw values stay as they were; only
// what the window shows is derived here. Bytes are decoded by the platform's
// decoder; everything after that is done here, in UTF-8.
#pragma once

#include "platform/services.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace feed {

/// Label texts are cut at this many raw bytes before they are read: turning a description's
/// HTML into text costs more than the scan that found it.
inline constexpr std::size_t max_label_bytes = 256 * 1024;

/// A label's text holds at most this many characters as a reader counts them (grapheme
/// clusters: a character with the marks, joiners and modifiers that extend it): more than
/// the largest label shows on the widest screen. What a label lays out, at every resize,
/// is bounded by these three limits, whatever the feed holds.
inline constexpr std::size_t max_label_clusters = 2048;
/// A character keeps at most this many code points, more than any script's own need (an
/// emoji family with skin tones has 11); the marks beyond stack where the kept ones are
/// and are dropped.
inline constexpr std::size_t max_cluster_code_points = 16;
/// A label's text holds at most this many code points in all.
inline constexpr std::size_t max_label_code_points = 8192;

/// The encoding named by the XML declaration at the top of `feed_text` (after an optional
/// UTF-8 byte order mark). "UTF-8" when there is no declaration, no encoding in it, a name
/// that `decoder` does not know, or an encoding that does not write ASCII as single ASCII
/// bytes (UTF-16, for example: the tags were found as ASCII bytes, so the text cannot be in it).
std::string feedEncoding(std::string_view feed_text, const platform::TextDecoder& decoder);

/// One-line label form of a raw title: decoded from `encoding`, CDATA markers removed,
/// character and entity references decoded, all runs of white space and line breaks folded
/// to one blank, trimmed. Inner markup is shown as text. Invalid bytes become U+FFFD;
/// control characters are dropped; runs of more than 30 combining marks are broken up
/// (limitCombiningMarks). Raw values longer than max_label_bytes are cut there; a character's
/// code points past max_cluster_code_points are dropped; the text is cut after the last whole
/// character within max_label_clusters and max_label_code_points. A text cut at its end ends in
/// "…" (after the last character kept, blanks and line breaks before the cut left out).
/// Always valid UTF-8.
std::string titleText(std::string_view raw, std::string_view encoding,
                      const platform::TextDecoder& decoder);

/// Label form of a raw description: as titleText, but the decoded text is HTML turned into
/// the text a reader of the page sees (htmlToText: markup and HTML references resolved,
/// images left out, nothing fetched), and a run of white space that holds a line break folds
/// to one line break.
std::string descriptionText(std::string_view raw, std::string_view encoding,
                            const platform::TextDecoder& decoder);

/// The type of an Atom text construct (a title, summary or content), as its `type` says.
enum class ConstructType {
    Text,  ///< plain text
    Html,  ///< HTML, escaped as XML text or in CDATA
    Xhtml, ///< XHTML elements (a `div` and its content)
};

/// Whether a label shows one line or keeps the text's line breaks.
enum class Lines { One, Breaks };

/// Label form of the raw content of an Atom text construct (the bytes between its tags).
/// Text is read as titleText reads a title; Html as descriptionText reads a description; Xhtml
/// as HTML straight away (its references are HTML's, its markup not escaped). With
/// Lines::One every run of white space folds to one blank, with Lines::Breaks a run that holds
/// a line break (or one that the HTML gives) folds to one line break. Cut as titleText is.
std::string constructText(std::string_view raw, ConstructType type, Lines lines,
                          std::string_view encoding, const platform::TextDecoder& decoder);

/// Link form of a raw link: decoded from `encoding`, CDATA markers removed, references decoded
/// (`&amp;` in a query string), white space trimmed, and tabs, line breaks and other control
/// characters inside dropped, as a browser does with a typed address. Never cut.
std::string linkText(std::string_view raw, std::string_view encoding,
                     const platform::TextDecoder& decoder);

} // namespace feed
