#include "mainwindow/open_url.h"

#include "feed/uri.h"
#include "feed/utf8.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>

namespace mainwindow {
namespace {

constexpr std::size_t longest_address = 2048; // bytes of UTF-8, after trimming

struct Range {
    char32_t first;
    char32_t last;
};

bool isIn(std::span<const Range> ranges, char32_t c) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// The White_Space property of the Unicode character database (PropList.txt).
constexpr Range white_space[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// General category Cf in Unicode 14.0 (extracted/DerivedGeneralCategory.txt of the
// character database). These are invisible or turn the text around, so the address shown
// would not be the one opened.
constexpr Range format_characters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// ucschar of RFC 3987 section 2.2: the characters outside ASCII that an IRI may hold.
constexpr Range iri_characters[] = {
    {0xA0, 0xD7FF},     {0xF900, 0xFDCF},   {0xFDF0, 0xFFEF},   {0x10000, 0x1FFFD},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}, {0x40000, 0x4FFFD}, {0x50000, 0x5FFFD},
    {0x60000, 0x6FFFD}, {0x70000, 0x7FFFD}, {0x80000, 0x8FFFD}, {0x90000, 0x9FFFD},
    {0xA0000, 0xAFFFD}, {0xB0000, 0xBFFFD}, {0xC0000, 0xCFFFD}, {0xD0000, 0xDFFFD},
    {0xE1000, 0xEFFFD},
};

// iprivate of RFC 3987 section 2.2: private-use characters, allowed in the query only.
constexpr Range private_use[] = {{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}};

struct CaseRange {
    char32_t first;
    char32_t last;
    char32_t step; ///< 1: every code point from first to last; 2: every other one
};

// The code points outside ASCII that lower-casing changes (the Changes_When_Lowercased
// property), generated from Unicode 14.0's lowercase mappings: upper-case and title-case
// letters and the few other upper-case forms such as circled and Roman-numeral letters.
constexpr CaseRange upper_case[] = {
    {0x00C0, 0x00D6, 1},   {0x00D8, 0x00DE, 1},   {0x0100, 0x0136, 2},   {0x0139, 0x0147, 2},
    {0x014A, 0x0178, 2},   {0x0179, 0x017D, 2},   {0x0181, 0x0182, 1},   {0x0184, 0x0186, 2},
    {0x0187, 0x0189, 2},   {0x018A, 0x018B, 1},   {0x018E, 0x0191, 1},   {0x0193, 0x0194, 1},
    {0x0196, 0x0198, 1},   {0x019C, 0x019D, 1},   {0x019F, 0x01A0, 1},   {0x01A2, 0x01A6, 2},
    {0x01A7, 0x01A9, 2},   {0x01AC, 0x01AE, 2},   {0x01AF, 0x01B1, 2},   {0x01B2, 0x01B3, 1},
    {0x01B5, 0x01B7, 2},   {0x01B8, 0x01B8, 1},   {0x01BC, 0x01BC, 1},   {0x01C4, 0x01C5, 1},
    {0x01C7, 0x01C8, 1},   {0x01CA, 0x01CB, 1},   {0x01CD, 0x01DB, 2},   {0x01DE, 0x01EE, 2},
    {0x01F1, 0x01F2, 1},   {0x01F4, 0x01F6, 2},   {0x01F7, 0x01F8, 1},   {0x01FA, 0x0232, 2},
    {0x023A, 0x023B, 1},   {0x023D, 0x023E, 1},   {0x0241, 0x0243, 2},   {0x0244, 0x0246, 1},
    {0x0248, 0x024E, 2},   {0x0370, 0x0372, 2},   {0x0376, 0x0376, 1},   {0x037F, 0x037F, 1},
    {0x0386, 0x0388, 2},   {0x0389, 0x038A, 1},   {0x038C, 0x038E, 2},   {0x038F, 0x0391, 2},
    {0x0392, 0x03A1, 1},   {0x03A3, 0x03AB, 1},   {0x03CF, 0x03CF, 1},   {0x03D8, 0x03EE, 2},
    {0x03F4, 0x03F4, 1},   {0x03F7, 0x03F9, 2},   {0x03FA, 0x03FA, 1},   {0x03FD, 0x042F, 1},
    {0x0460, 0x0480, 2},   {0x048A, 0x04C0, 2},   {0x04C1, 0x04CD, 2},   {0x04D0, 0x052E, 2},
    {0x0531, 0x0556, 1},   {0x10A0, 0x10C5, 1},   {0x10C7, 0x10C7, 1},   {0x10CD, 0x10CD, 1},
    {0x13A0, 0x13F5, 1},   {0x1C90, 0x1CBA, 1},   {0x1CBD, 0x1CBF, 1},   {0x1E00, 0x1E94, 2},
    {0x1E9E, 0x1EFE, 2},   {0x1F08, 0x1F0F, 1},   {0x1F18, 0x1F1D, 1},   {0x1F28, 0x1F2F, 1},
    {0x1F38, 0x1F3F, 1},   {0x1F48, 0x1F4D, 1},   {0x1F59, 0x1F5F, 2},   {0x1F68, 0x1F6F, 1},
    {0x1F88, 0x1F8F, 1},   {0x1F98, 0x1F9F, 1},   {0x1FA8, 0x1FAF, 1},   {0x1FB8, 0x1FBC, 1},
    {0x1FC8, 0x1FCC, 1},   {0x1FD8, 0x1FDB, 1},   {0x1FE8, 0x1FEC, 1},   {0x1FF8, 0x1FFC, 1},
    {0x2126, 0x2126, 1},   {0x212A, 0x212B, 1},   {0x2132, 0x2132, 1},   {0x2160, 0x216F, 1},
    {0x2183, 0x2183, 1},   {0x24B6, 0x24CF, 1},   {0x2C00, 0x2C2F, 1},   {0x2C60, 0x2C62, 2},
    {0x2C63, 0x2C64, 1},   {0x2C67, 0x2C6D, 2},   {0x2C6E, 0x2C70, 1},   {0x2C72, 0x2C72, 1},
    {0x2C75, 0x2C75, 1},   {0x2C7E, 0x2C80, 1},   {0x2C82, 0x2CE2, 2},   {0x2CEB, 0x2CED, 2},
    {0x2CF2, 0x2CF2, 1},   {0xA640, 0xA66C, 2},   {0xA680, 0xA69A, 2},   {0xA722, 0xA72E, 2},
    {0xA732, 0xA76E, 2},   {0xA779, 0xA77D, 2},   {0xA77E, 0xA786, 2},   {0xA78B, 0xA78D, 2},
    {0xA790, 0xA792, 2},   {0xA796, 0xA7AA, 2},   {0xA7AB, 0xA7AE, 1},   {0xA7B0, 0xA7B4, 1},
    {0xA7B6, 0xA7C4, 2},   {0xA7C5, 0xA7C7, 1},   {0xA7C9, 0xA7C9, 1},   {0xA7D0, 0xA7D0, 1},
    {0xA7D6, 0xA7D8, 2},   {0xA7F5, 0xA7F5, 1},   {0xFF21, 0xFF3A, 1},   {0x10400, 0x10427, 1},
    {0x104B0, 0x104D3, 1}, {0x10570, 0x1057A, 1}, {0x1057C, 0x1058A, 1}, {0x1058C, 0x10592, 1},
    {0x10594, 0x10595, 1}, {0x10C80, 0x10CB2, 1}, {0x118A0, 0x118BF, 1}, {0x16E40, 0x16E5F, 1},
    {0x1E900, 0x1E921, 1},
};

bool isUpperCase(char32_t c) {
    return std::any_of(std::begin(upper_case), std::end(upper_case), [c](const CaseRange& r) {
        return c >= r.first && c <= r.last && (c - r.first) % r.step == 0;
    });
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

/// Each of `bytes` as a percent escape.
void appendEscaped(std::string& text, std::string_view bytes) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text += '%';
        text += hex[value >> 4];
        text += hex[value & 0x0F];
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

char lowerAscii(char32_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

/// `text` trimmed, checked and mapped to a URI: the characters outside ASCII that an IRI
/// may hold are percent-encoded as UTF-8 (RFC 3987 section 3.1), anything a link must not
/// hold refuses the whole text. The result is ASCII, but not yet parsed.
std::optional<std::string> asURI(std::string_view text) {
    const std::optional<std::u32string> decoded = feed::codePoints(text);
    if (!decoded)
        return std::nullopt;
    std::u32string_view chars = *decoded;
    while (!chars.empty() && isIn(white_space, chars.front()))
        chars.remove_prefix(1);
    while (!chars.empty() && isIn(white_space, chars.back()))
        chars.remove_suffix(1);
    // A leading "-" reads as an option to whatever program ends up handling it.
    if (chars.empty() || chars.front() == U'-')
        return std::nullopt;

    // Private-use characters are for the query, which runs from the first "?" to the
    // first "#" when the "?" comes first.
    const std::size_t question = chars.find(U'?');
    const std::size_t hash = chars.find(U'#');
    std::size_t length = 0;
    std::string mapped;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (isControl(c) || isIn(white_space, c) || isIn(format_characters, c))
            return std::nullopt;
        if (c < 0x80) {
            mapped += static_cast<char>(c);
            ++length;
            continue;
        }
        const bool in_query = question != std::u32string_view::npos && i > question && i < hash;
        if (!isIn(iri_characters, c) && !(in_query && isIn(private_use, c)))
            return std::nullopt;
        std::string utf8;
        feed::appendUtf8(utf8, c);
        appendEscaped(mapped, utf8);
        length += utf8.size();
    }
    if (length > longest_address)
        return std::nullopt;
    return mapped;
}

/// Whether a host name in ASCII keeps the limits of the domain name system (RFC 1035
/// section 2.3.4): labels of at most 63 characters, the name at most 253 without the dot
/// of the root that may end it. No resolver looks up a longer one, and an opener that is
/// handed one may do anything with it.
bool withinNameLimits(std::string_view name) {
    constexpr std::size_t longest_label = 63;
    constexpr std::size_t longest_name = 253;
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (name.size() > longest_name)
        return false;
    while (true) {
        const std::size_t dot = name.find('.');
        if (name.substr(0, dot).size() > longest_label)
            return false;
        if (dot == std::string_view::npos)
            return true;
        name.remove_prefix(dot + 1);
    }
}

/// The host as the browser's resolver wants it: escapes decoded, ASCII letters in lower
/// case and every label outside ASCII in Punycode after "xn--" (the ACE form of IDNA).
/// An address literal is only lower-cased. Refused: escapes that are no UTF-8, characters
/// that cannot stand in a host name (among them "/", "?", "#", "@", ":", "%", blanks and
/// controls), and characters outside ASCII that no IRI holds, format characters and
/// upper-case letters, which IDNA would first have to map, and a name over the limits of
/// the domain name system in that form.
std::optional<std::string> asciiHost(std::string_view host) {
    if (host.starts_with('[')) {
        std::string literal;
        for (const char c : host)
            literal += lowerAscii(static_cast<unsigned char>(c));
        return literal;
    }
    std::string bytes;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] != '%') {
            bytes += host[i];
            continue;
        }
        // parse() let through only complete escapes.
        bytes += static_cast<char>(hexValue(host[i + 1]) * 16 + hexValue(host[i + 2]));
        i += 2;
    }
    const std::optional<std::u32string> name = feed::codePoints(bytes);
    if (!name)
        return std::nullopt;
    std::string ascii;
    std::u32string label;
    bool outside_ascii = false;
    const auto endLabel = [&]() {
        if (!outside_ascii) {
            for (const char32_t c : label)
                ascii += static_cast<char>(c);
        } else if (const std::optional<std::string> encoded = uri::punycode(label)) {
            ascii += "xn--" + *encoded;
        } else {
            return false;
        }
        label.clear();
        outside_ascii = false;
        return true;
    };
    for (const char32_t c : *name) {
        if (c == U'.') {
            if (!endLabel())
                return std::nullopt;
            ascii += '.';
            continue;
        }
        if (c < 0x80) {
            if (!uri::isHostNameChar(static_cast<char>(c)))
                return std::nullopt;
            label += static_cast<char32_t>(lowerAscii(c));
            continue;
        }
        if (!isIn(iri_characters, c) || isIn(white_space, c) || isIn(format_characters, c) ||
            isUpperCase(c))
            return std::nullopt;
        label += c;
        outside_ascii = true;
    }
    if (!endLabel() || !withinNameLimits(ascii))
        return std::nullopt;
    return ascii;
}

bool isPort(std::string_view digits) {
    long value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 65535)
            return false;
    }
    return true;
}

std::optional<uri::Reference> parsed(std::string_view text) {
    const std::optional<std::string> mapped = asURI(text);
    if (!mapped)
        return std::nullopt;
    return uri::parse(*mapped);
}

} // namespace

std::optional<std::string> linkToOpen(std::string_view URL, std::string_view base) {
    std::optional<uri::Reference> address = parsed(URL);
    if (!address)
        return std::nullopt;
    if (!address->scheme) {
        if (base.empty())
            return std::nullopt;
        const std::optional<uri::Reference> feed = parsed(base);
        if (!feed || !feed->scheme)
            return std::nullopt;
        address = uri::resolve(*feed, *address);
    }
    std::string& scheme = *address->scheme;
    if (uri::equalIgnoringCase(scheme, "http"))
        scheme = "http";
    else if (uri::equalIgnoringCase(scheme, "https"))
        scheme = "https";
    else
        return std::nullopt;
    if (!address->authority)
        return std::nullopt;
    uri::Authority& authority = *address->authority;
    std::optional<std::string> host = asciiHost(authority.host);
    if (!host || host->empty() || (authority.port && !isPort(*authority.port)))
        return std::nullopt;
    authority.host = std::move(*host);
    return uri::recompose(*address);
}

void OpenURL(platform::LinkOpener& opener, std::string_view URL, std::string_view base) {
    // Whatever goes wrong, a click on a link never ends or disturbs the program.
    try {
        if (const std::optional<std::string> address = linkToOpen(URL, base))
            opener.open(*address);
    } catch (...) {
    }
}

} // namespace mainwindow
