/*
 * Splits an address into its five parts by character class, resolves one address against another,
 * and writes the parts back as text, with a separate encoder for host-name labels. parse cuts
 * delimiters from the outside inwards and checks each piece with isMadeOf or a helper for its own
 * grammar, giving up with nullopt at the first misfit. resolve works on parts already parsed,
 * using merge and removeDotSegments for the path, and recompose turns its result into text.
 * Percent escapes are checked but never decoded. The functions share no state, so they can be
 * called in any order.
 */
#include "feed/uri.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace mainwindow::uri {
namespace {

// Plain range tests do not depend on the locale, and no byte outside ASCII falls into either
// range.
bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// The string_view ends before the literal's terminating zero, so a NUL byte is not taken for a
// delimiter.
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// A ":" is allowed here but not in a host name, where it would begin the port.
bool isUserinfoChar(char c) {
    return isHostNameChar(c) || c == ':';
}
bool isPathChar(char c) {
    return isHostNameChar(c) || c == ':' || c == '@' || c == '/';
}
// Also used for fragments. "#" is in none of these sets, so a second "#" in an address makes parse
// refuse it.
bool isQueryChar(char c) {
    return isPathChar(c) || c == '?';
}

/// Whether `text` holds only characters that `allowed` accepts and complete escapes.
template <typename Allowed> bool isMadeOf(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (!allowed(text[i]))
                return false;
            continue;
        }
        // The length is tested first so that the two reads after it stay inside the text: "%4" at
        // the end has two characters left and is refused.
        if (text.size() - i < 3 || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return false;
        // Skips the two hex digits; the loop's own step passes the third character of the escape.
        i += 2;
    }
    return true;
}

bool isScheme(std::string_view text) {
    return !text.empty() && isAlpha(text.front()) &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
           });
}

// Accepts 0 to 255 in plain decimal. At most three digits are let through, so the sum below cannot
// exceed 999, and a leading zero is refused: "0" passes, "01" does not.
bool isDecOctet(std::string_view text) {
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    if (text.size() > 1 && text.front() == '0')
        return false;
    int value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    return value <= 255;
}

// Takes three octets that must each be followed by a dot, then requires the whole remainder to be
// the fourth. A fifth part fails because its dot is not a digit.
bool isIPv4Address(std::string_view text) {
    for (int octet = 0; octet < 3; ++octet) {
        const std::size_t dot = text.find('.');
        if (dot == std::string_view::npos || !isDecOctet(text.substr(0, dot)))
            return false;
        text.remove_prefix(dot + 1);
    }
    return isDecOctet(text);
}

bool isH16(std::string_view text) {
    return !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), isHexDigit);
}

/// The number of 16-bit groups in a ":"-separated run of an IPv6 address, an IPv4
/// address at its end counting two when `ipv4_at_end` allows one; -1 for a malformed run.
int groupCount(std::string_view run, bool ipv4_at_end) {
    // An empty run is valid because either side of "::" may be empty, as in "::1".
    if (run.empty())
        return 0;
    int groups = 0;
    while (true) {
        const std::size_t colon = run.find(':');
        const std::string_view group = run.substr(0, colon);
        if (colon == std::string_view::npos && ipv4_at_end && isIPv4Address(group))
            return groups + 2;
        // An empty group fails here too, so a colon at the start or end of a run makes it
        // malformed.
        if (!isH16(group))
            return -1;
        ++groups;
        if (colon == std::string_view::npos)
            return groups;
        run.remove_prefix(colon + 1);
    }
}

bool isIPv6Address(std::string_view text) {
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos)
        return groupCount(text, true) == 8;
    // Searching from gap + 1 rather than gap + 2 also catches ":::", where the second pair
    // overlaps the first.
    if (text.find("::", gap + 1) != std::string_view::npos)
        return false;
    // "::" stands for at least one group of zeros.
    const int before = groupCount(text.substr(0, gap), false);
    const int after = groupCount(text.substr(gap + 2), true);
    // For "1::2" the counts are 1 and 1, and the sum of 2 leaves six groups to the gap. Eight
    // written groups would leave it none, hence the limit of 7.
    return before >= 0 && after >= 0 && before + after <= 7;
}

// The shortest form is four characters, such as "v1.a": the letter, at least one hex digit, a dot
// and at least one further character.
bool isIPvFuture(std::string_view text) {
    if (text.size() < 4 || (text.front() != 'v' && text.front() != 'V'))
        return false;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 1 ||
        !std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(dot), isHexDigit))
        return false;
    const std::string_view rest = text.substr(dot + 1);
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
        return isUnreserved(c) || isSubDelim(c) || c == ':';
    });
}

// Peels off the userinfo, then the host, and takes what is left as the port. "u@[::1]:80" gives
// userinfo "u", host "[::1]" and port "80".
std::optional<Authority> parseAuthority(std::string_view text) {
    Authority authority;
    // The first "@" ends the userinfo. A second one is left in the host or port, where no check
    // accepts it.
    if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
        const std::string_view userinfo = text.substr(0, at);
        if (!isMadeOf(userinfo, isUserinfoChar))
            return std::nullopt;
        authority.userinfo = std::string(userinfo);
        text.remove_prefix(at + 1);
    }
    std::string_view after_host;
    // A bracketed literal has to be recognised before looking for the port, since its own colons
    // would otherwise be taken for the port's.
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view literal = text.substr(1, close - 1);
        if (!isIPv6Address(literal) && !isIPvFuture(literal))
            return std::nullopt;
        // The brackets stay in the host, so recompose can write it back without knowing which kind
        // it is.
        authority.host = std::string(text.substr(0, close + 1));
        after_host = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        const std::string_view host = text.substr(0, colon);
        if (!isMadeOf(host, isHostNameChar))
            return std::nullopt;
        authority.host = std::string(host);
        after_host = text.substr(host.size());
    }
    if (after_host.empty())
        return authority;
    if (after_host.front() != ':')
        return std::nullopt;
    // "host:" gives a port that is present but empty, because all_of holds for no digits;
    // recompose then keeps the colon.
    const std::string_view port = after_host.substr(1);
    if (!std::all_of(port.begin(), port.end(), isDigit))
        return std::nullopt;
    authority.port = std::string(port);
    return authority;
}

/// The base's path with its last segment replaced by `path` (RFC 3986 section 5.2.3).
std::string merge(const Reference& base, std::string_view path) {
    if (base.authority && base.path.empty())
        return "/" + std::string(path);
    // The base keeps everything up to and including its last slash: "/a/b" with "c" gives "/a/c".
    const std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos)
        return std::string(path);
    return base.path.substr(0, slash + 1) + std::string(path);
}

// Drops the last slash and what follows it, "/a/b" becoming "/a". Without a slash everything goes,
// and an empty output stays empty, which is how ".." above the root has no effect.
void removeLastSegment(std::string& output) {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The parameters of Punycode (RFC 3492 section 5).
constexpr std::uint32_t puny_base = 36;
constexpr std::uint32_t puny_tmin = 1;
constexpr std::uint32_t puny_tmax = 26;
constexpr std::uint32_t puny_skew = 38;
constexpr std::uint32_t puny_damp = 700;
constexpr std::uint32_t puny_initial_bias = 72;
// The first value outside ASCII: punycode copies smaller characters as they are and starts
// encoding from here.
constexpr std::uint32_t puny_initial_n = 0x80;

/// RFC 3492 section 6.1.
std::uint32_t adaptBias(std::uint32_t delta, std::uint32_t points, bool first) {
    // The first delta is usually far larger than later ones, so it is damped much more: 745
    // becomes 1 by the division by 700, where halving would leave 372.
    delta = first ? delta / puny_damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    // The bound is 35 * 26 / 2 = 455; each division by 35 moves the bias one digit position, 36,
    // further.
    while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
        delta /= puny_base - puny_tmin;
        k += puny_base;
    }
    return k + (puny_base - puny_tmin + 1) * delta / (delta + puny_skew);
}

// Digits 0 to 25 are "a" to "z" and 26 to 35 are "0" to "9", so 26 gives "0".
char punyDigit(std::uint32_t digit) {
    return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

} // namespace

std::optional<Reference> parse(std::string_view text) {
    Reference reference;
    // A ":" before any "/", "?" or "#" ends a scheme; in a relative reference it would
    // stand in the first segment, where the grammar has no room for it.
    if (const std::size_t end = text.find_first_of(":/?#");
        end != std::string_view::npos && text[end] == ':') {
        if (!isScheme(text.substr(0, end)))
            return std::nullopt;
        reference.scheme = std::string(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // The fragment is cut off before the query because it may itself contain "?": in "a#b?c" the
    // fragment is "b?c" and there is no query.
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = text.substr(hash + 1);
        if (!isMadeOf(fragment, isQueryChar))
            return std::nullopt;
        reference.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
        const std::string_view query = text.substr(question + 1);
        if (!isMadeOf(query, isQueryChar))
            return std::nullopt;
        reference.query = std::string(query);
        text = text.substr(0, question);
    }
    // The query and fragment are gone by now, so the authority ends at the next slash or at the
    // end of the text. With no slash, slash - 2 is still a huge count, which substr cuts to what
    // is there.
    if (text.starts_with("//")) {
        const std::size_t slash = text.find('/', 2);
        reference.authority = parseAuthority(text.substr(2, slash - 2));
        if (!reference.authority)
            return std::nullopt;
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    // What remains is the path: empty or starting with "/" after an authority.
    if (!isMadeOf(text, isPathChar))
        return std::nullopt;
    reference.path = std::string(text);
    return reference;
}

Reference resolve(const Reference& base, const Reference& reference) {
    Reference target;
    if (reference.scheme) {
        target = reference;
        target.path = removeDotSegments(reference.path);
        return target;
    }
    // A reference with its own authority takes only the scheme from the base.
    if (reference.authority) {
        target.authority = reference.authority;
        target.path = removeDotSegments(reference.path);
        target.query = reference.query;
    } else {
        if (reference.path.empty()) {
            target.path = base.path;
            target.query = reference.query ? reference.query : base.query;
        } else {
            target.path = removeDotSegments(
                reference.path.starts_with('/') ? reference.path : merge(base, reference.path));
            target.query = reference.query;
        }
        target.authority = base.authority;
    }
    target.scheme = base.scheme;
    target.fragment = reference.fragment;
    return target;
}

// Moves the path to the output segment by segment, each pass shortening the input so that the loop
// ends. "/a/b/../c" puts out "/a" and "/b", then "/../" takes "/b" back and leaves "/c", giving
// "/a/c".
std::string removeDotSegments(std::string_view path) {
    std::string output;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            // Two characters of three are removed, since the second slash begins the next segment;
            // "/../" keeps its last slash likewise.
            path.remove_prefix(2);
        } else if (path == "/.") {
            output += '/';
            path = {};
        } else if (path.starts_with("/../")) {
            path.remove_prefix(3);
            removeLastSegment(output);
        } else if (path == "/..") {
            removeLastSegment(output);
            output += '/';
            path = {};
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            // The search starts at 1 so that a leading slash belongs to the segment it opens.
            const std::size_t end = path.find('/', 1);
            output += path.substr(0, end);
            path = end == std::string_view::npos ? std::string_view() : path.substr(end);
        }
    }
    return output;
}

// Delimiters follow the presence of a part, not its content, so an empty query still gets its "?".
std::string recompose(const Reference& reference) {
    std::string text;
    if (reference.scheme)
        text += *reference.scheme + ':';
    if (const std::optional<Authority>& authority = reference.authority) {
        text += "//";
        if (authority->userinfo)
            text += *authority->userinfo + '@';
        text += authority->host;
        if (authority->port)
            text += ':' + *authority->port;
    }
    text += reference.path;
    if (reference.query)
        text += '?' + *reference.query;
    if (reference.fragment)
        text += '#' + *reference.fragment;
    return text;
}

bool isHostNameChar(char c) {
    return isUnreserved(c) || isSubDelim(c);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The form of equal with both ends compares lengths as well, so a prefix does not match a
    // longer text.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Works upwards through the code points outside ASCII, writing for each the distance from the
// previous insertion as a variable-length number. For "bücher" the copied part is "bcher-", the
// distance 745 and its digits "kva", so the result is "bcher-kva".
std::optional<std::string> punycode(std::u32string_view label) {
    if (std::any_of(label.begin(), label.end(),
                    [](char32_t c) { return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF); }))
        return std::nullopt;
    std::string output;
    for (const char32_t c : label) {
        if (c < puny_initial_n)
            output += static_cast<char>(c);
    }
    const std::size_t basic = output.size();
    // The "-" follows even when nothing is left to encode: "abc" gives "abc-".
    if (basic > 0)
        output += '-';

    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t n = puny_initial_n;
    std::uint32_t delta = 0;
    std::uint32_t bias = puny_initial_bias;
    for (std::size_t handled = basic; handled < label.size();) {
        // Finds the smallest code point not yet handled. One exists, because handled counts
        // exactly the characters below n and is less than the label's length.
        std::uint32_t next = most;
        for (const char32_t c : label) {
            if (c >= n && c < next)
                next = c;
        }
        // Tested by division before the multiplication, so that delta cannot pass 32 bits. For
        // "bücher" the step is (252 - 128) * 6 = 744.
        if ((next - n) > (most - delta) / (handled + 1))
            return std::nullopt;
        delta += static_cast<std::uint32_t>((next - n) * (handled + 1));
        n = next;
        for (const char32_t c : label) {
            // Each smaller character before the insertion point adds one to the distance; a delta
            // that wraps round to 0 has overflowed.
            if (c < n && ++delta == 0)
                return std::nullopt;
            if (c != n)
                continue;
            std::uint32_t q = delta;
            // Writes q with its lowest digit first. A digit below its threshold t ends the number:
            // 745 with bias 72 gives 10 ("k"), 21 ("v") and then 0 ("a"), which is below 26.
            for (std::uint32_t k = puny_base;; k += puny_base) {
                const std::uint32_t t = k <= bias               ? puny_tmin
                                        : k >= bias + puny_tmax ? puny_tmax
                                                                : k - bias;
                if (q < t)
                    break;
                output += punyDigit(t + (q - t) % (puny_base - t));
                q = (q - t) / (puny_base - t);
            }
            output += punyDigit(q);
            // Adapts the bias before delta is cleared, as it depends on the distance just written.
            bias = adaptBias(delta, static_cast<std::uint32_t>(handled + 1), handled == basic);
            delta = 0;
            ++handled;
        }
        // Moves on to the next code point value, with delta counting that step too.
        ++delta;
        ++n;
    }
    return output;
}

} // namespace mainwindow::uri
