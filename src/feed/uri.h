// Addresses as RFC 3986 defines them, without Qt: a reference is parsed into its
// five parts, a relative one is resolved against a base, and the parts are put
// back together as text. Host names outside ASCII are written with Punycode
// (RFC 3492). The link check (open_url.h) builds on this; it decides which
// addresses may be opened, this module only knows what an address is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mainwindow::uri {

struct Authority {
    std::optional<std::string> userinfo; ///< before the "@", without it
    std::string host;                    ///< a name, IPv4 address or "[...]" literal; may be empty
    std::optional<std::string> port;     ///< digits after the ":", without it; may be empty

    bool operator==(const Authority&) const = default;
};

/// A URI reference split into its parts. Every part keeps the text as given, escapes
/// included; an absent part (nullopt) differs from an empty one ("http://a?" has an
/// empty query, "http://a" none).
struct Reference {
    std::optional<std::string> scheme; ///< without the ":"; none in a relative reference
    std::optional<Authority> authority;
    std::string path;
    std::optional<std::string> query;    ///< without the "?"
    std::optional<std::string> fragment; ///< without the "#"

    bool operator==(const Reference&) const = default;
};

/// Parses `text` as a URI reference (an absolute URI or a relative reference) by the
/// grammar of RFC 3986, strictly: nothing outside the grammar's ASCII characters, no blank,
/// "%" only before two hex digits, a port of digits only, an IPv6 literal of at most eight
/// groups and one "::" (or a "v" future literal). A dotted host of digits is taken as it is:
/// "1.2.3.999" is no IPv4 address but still a name by the grammar. Nothing is decoded or
/// normalised. Returns nullopt for anything the grammar refuses,
/// among them a first segment with ":" in a relative reference ("a:b" where "a" is no scheme).
std::optional<Reference> parse(std::string_view text);

/// The target of `reference` seen from `base` (RFC 3986 section 5.2.2, strict: a reference
/// with a scheme stands for itself, its dot segments removed). `base` should be absolute;
/// its fragment is never used. Scheme and authority are taken over as they are.
Reference resolve(const Reference& base, const Reference& reference);

/// `path` with its "." and ".." segments applied (RFC 3986 section 5.2.4); ".." above
/// the root is dropped.
std::string removeDotSegments(std::string_view path);

/// The reference as text (RFC 3986 section 5.3). parse(recompose(r)) gives r back for every
/// r that parse made; parts put together by hand are not checked.
std::string recompose(const Reference& reference);

/// Whether `c` may stand unescaped in a host name (unreserved or sub-delims of the grammar).
bool isHostNameChar(char c);

/// Whether two ASCII texts are equal when letters are compared without case, as schemes
/// and host names are; bytes outside ASCII must be equal.
bool equalIgnoringCase(std::string_view a, std::string_view b);

/// The Punycode form of one host-name label (RFC 3492 section 6.3), without the "xn--"
/// prefix: the label's ASCII characters as they are, a "-" when there were any, then the
/// rest encoded. Basic code points are not lower-cased here. Nullopt when the label is
/// so long that the encoding overflows (many thousands of characters), or holds a value
/// that is no Unicode code point.
std::optional<std::string> punycode(std::u32string_view label);

} // namespace mainwindow::uri
