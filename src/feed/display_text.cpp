#include "feed/display_text.h"

#include "download/download_rules.h"
#include "feed/html_text.h"
#include "feed/utf8.h"

#include <algorithm>
#include <iterator>

namespace feed {

namespace {

using platform::download_rules::isXmlSpace;

constexpr std::string_view utf8_encoding = "UTF-8";

std::string_view skipXmlSpace(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

void appendCodePoint(std::string& out, char32_t code_point) {
    const bool valid = code_point != 0 && code_point <= 0x10FFFF &&
                       !(code_point >= 0xD800 && code_point <= 0xDFFF);
    appendUtf8(out, valid ? code_point : replacement_character);
}

int digitValue(char c, int base) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// Decodes the reference that starts with the '&' at `at`, appending it to `out`, and returns
/// the index after it. Anything that is not a well-formed XML reference stays as it stands.
std::size_t appendReference(std::string_view in, std::size_t at, std::string& out) {
    // Real references are short. Looking for the ';' only this far keeps a text full of
    // stray '&' linear instead of reading ahead to a distant ';' from every one of them.
    constexpr std::size_t longest_body = 32;
    const std::string_view ahead = in.substr(at + 1, longest_body + 1);
    const std::size_t length = ahead.find(';');
    if (length == std::string_view::npos || length == 0) {
        out.push_back('&');
        return at + 1;
    }
    const std::string_view body = ahead.substr(0, length);
    const std::size_t after = at + 1 + length + 1;
    struct Named {
        std::string_view name;
        char value;
    };
    static constexpr Named predefined_entities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const Named& named : predefined_entities) {
        if (body == named.name) {
            out.push_back(named.value);
            return after;
        }
    }
    std::string_view digits = body;
    int base = 10;
    if (digits.starts_with("#x") || digits.starts_with("#X")) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.starts_with('#')) {
        digits.remove_prefix(1);
    } else {
        out.push_back('&');
        return at + 1;
    }
    if (digits.empty()) {
        out.push_back('&');
        return at + 1;
    }
    char32_t code_point = 0;
    for (const char digit : digits) {
        const int value = digitValue(digit, base);
        if (value < 0) {
            out.push_back('&');
            return at + 1;
        }
        // Saturate past the last code point; such a reference shows as U+FFFD.
        code_point = std::min<char32_t>(code_point * base + char32_t(value), 0x110000);
    }
    appendCodePoint(out, code_point);
    return after;
}

/// The text an XML reader gets from the value: CDATA sections taken literally without their
/// markers, references decoded everywhere else. An unterminated section runs to the end.
std::string resolveXml(std::string_view in) {
    constexpr std::string_view cdata_open = "<![CDATA[";
    constexpr std::string_view cdata_close = "]]>";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        // Plain text up to the next '<' or '&' is taken as it stands.
        const std::size_t special = std::min(in.find_first_of("<&", i), in.size());
        out.append(in.substr(i, special - i));
        i = special;
        if (i == in.size())
            break;
        const char c = in[i];
        if (c == '<' && in.substr(i).starts_with(cdata_open)) {
            const std::size_t begin = i + cdata_open.size();
            std::size_t end = in.find(cdata_close, begin);
            if (end == std::string_view::npos)
                end = in.size();
            out.append(in.substr(begin, end - begin));
            i = std::min(end + cdata_close.size(), in.size());
            continue;
        }
        if (c == '&') {
            i = appendReference(in, i, out);
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\v' || c == U'\f'; }

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

enum class Form {
    Line,       ///< every run of white space becomes one blank
    Paragraphs, ///< a run that holds a line break becomes one line break
    Link,       ///< trimmed; controls inside dropped, blanks kept
};

/// The last step of every form: what leaves here is valid UTF-8 and holds no control
/// character but, in the paragraph form, the line break.
std::string fold(std::string_view in, Form form) {
    enum class Pending { None, Blank, Break };
    std::string out;
    out.reserve(in.size());
    Pending pending = Pending::None;
    // White space waiting for the next character shown; none at the start or the end.
    const auto flushPending = [&] {
        if (pending != Pending::None && !out.empty())
            out.push_back(pending == Pending::Break && form == Form::Paragraphs ? '\n' : ' ');
        pending = Pending::None;
    };
    std::size_t at = 0;
    while (at < in.size()) {
        // A run of printable ASCII needs no decoding and no decision per character.
        std::size_t plain = at;
        while (plain < in.size() && in[plain] > ' ' && in[plain] < 0x7F)
            ++plain;
        if (plain > at) {
            flushPending();
            out.append(in.substr(at, plain - at));
            at = plain;
            continue;
        }
        const Decoded decoded = decodeUtf8(in, at);
        const char32_t c = decoded.code_point;
        at += decoded.length;
        if (form != Form::Link && isLineBreak(c)) {
            pending = Pending::Break;
            continue;
        }
        if (form != Form::Link && isBlank(c)) {
            pending = std::max(pending, Pending::Blank);
            continue;
        }
        // An object replacement character stands for an image; a reader sees nothing there.
        if (isControl(c) || c == U'\uFFFC')
            continue;
        flushPending();
        appendUtf8(out, c);
    }
    if (form == Form::Link) {
        const auto first = out.find_first_not_of(" ");
        if (first == std::string::npos)
            return {};
        return out.substr(first, out.find_last_not_of(" ") - first + 1);
    }
    return out;
}

struct Extenders {
    char32_t first;
    char32_t last;
};

constexpr Extenders extenders[] = {
#include "feed/cluster_extenders.inc"
};
static_assert(std::ranges::is_sorted(extenders, {}, &Extenders::first),
              "the extender lookup is a binary search");

bool isExtender(char32_t c) {
    if (c < extenders[0].first)
        return false;
    const auto* after = std::ranges::upper_bound(extenders, c, {}, &Extenders::first);
    return std::prev(after)->last >= c;
}

bool isRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool isLeadingJamo(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97F);
}

/// `text` (valid UTF-8) within the label's limits: the characters past max_label_clusters
/// or max_label_code_points cut off, the code points of one character past
/// max_cluster_code_points dropped. Characters are told apart as UAX 29's grapheme clusters
/// are, closely enough for a limit: a line break stands alone, extenders, the code point
/// after a zero-width joiner, a leading jamo after another and the second regional
/// indicator of a pair continue the character before. Sets `cut` when the end was cut off.
std::string withinLabelLimits(std::string_view text, bool& cut) {
    std::string out;
    out.reserve(std::min(text.size(), max_label_code_points * 4));
    std::size_t clusters = 0;
    std::size_t code_points = 0;
    std::size_t in_cluster = 0;
    std::size_t cluster_start = 0; // where the character under way begins in `out`
    char32_t previous = U'\n';
    bool regional_pair_open = false;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decodeUtf8(text, at);
        const char32_t c = decoded.code_point;
        at += decoded.length;
        const bool pairs = isRegionalIndicator(c) && regional_pair_open;
        const bool continues = previous != U'\n' && c != U'\n' &&
                               (isExtender(c) || previous == U'\u200D' || pairs ||
                                (isLeadingJamo(c) && isLeadingJamo(previous)));
        regional_pair_open = isRegionalIndicator(c) && !pairs;
        previous = c;
        if (!continues) {
            if (clusters == max_label_clusters || code_points == max_label_code_points) {
                cut = true;
                return out;
            }
            ++clusters;
            in_cluster = 0;
            cluster_start = out.size();
        }
        if (in_cluster == max_cluster_code_points)
            continue;
        if (code_points == max_label_code_points) {
            // No character is shown in part.
            out.resize(cluster_start);
            cut = true;
            return out;
        }
        ++in_cluster;
        ++code_points;
        appendUtf8(out, c);
    }
    return out;
}

/// `type` says how the raw value holds its text: Text is XML text (references and CDATA
/// resolved, any markup left shown as text), Html is HTML written as XML text (resolved as XML,
/// then read as HTML), Xhtml is elements (read as HTML, which resolves the references too).
std::string labelText(std::string_view raw, std::string_view encoding, ConstructType type,
                      Form form, const platform::TextDecoder& decoder) {
    bool cut = raw.size() > max_label_bytes;
    if (cut)
        raw = raw.substr(0, max_label_bytes);
    std::string text = decoder.toUtf8(raw, encoding, cut);
    if (type != ConstructType::Xhtml)
        text = resolveXml(text);
    if (type != ConstructType::Text)
        text = htmlToText(text);
    text = withinLabelLimits(limitCombiningMarks(fold(text, form)), cut);
    if (cut) {
        text.erase(text.find_last_not_of(" \n") + 1);
        text.append("\u2026");
    }
    return text;
}

} // namespace

std::string feedEncoding(std::string_view feed_text, const platform::TextDecoder& decoder) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    // A byte order mark settles the encoding before any declaration is read.
    if (feed_text.starts_with(byte_order_mark))
        return std::string(utf8_encoding);
    constexpr std::string_view declaration_open = "<?xml";
    if (!feed_text.starts_with(declaration_open))
        return std::string(utf8_encoding);
    const auto decl_end = feed_text.find("?>");
    if (decl_end == std::string_view::npos)
        return std::string(utf8_encoding);
    const std::string_view decl =
        feed_text.substr(declaration_open.size(), decl_end - declaration_open.size());
    // "<?xml-stylesheet ...?>" is a processing instruction, not the declaration.
    if (decl.empty() || !isXmlSpace(decl.front()))
        return std::string(utf8_encoding);
    constexpr std::string_view encoding_key = "encoding";
    const auto key = decl.find(encoding_key);
    if (key == std::string_view::npos)
        return std::string(utf8_encoding);
    std::string_view rest = skipXmlSpace(decl.substr(key + encoding_key.size()));
    if (rest.empty() || rest.front() != '=')
        return std::string(utf8_encoding);
    rest = skipXmlSpace(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\''))
        return std::string(utf8_encoding);
    const char quote = rest.front();
    rest.remove_prefix(1);
    const auto name_end = rest.find(quote);
    if (name_end == std::string_view::npos || name_end == 0)
        return std::string(utf8_encoding);
    const std::string_view name = rest.substr(0, name_end);
    if (!decoder.readsAsciiAsAscii(name))
        return std::string(utf8_encoding);
    return std::string(name);
}

std::string titleText(std::string_view raw, std::string_view encoding,
                      const platform::TextDecoder& decoder) {
    return labelText(raw, encoding, ConstructType::Text, Form::Line, decoder);
}

std::string descriptionText(std::string_view raw, std::string_view encoding,
                            const platform::TextDecoder& decoder) {
    return labelText(raw, encoding, ConstructType::Html, Form::Paragraphs, decoder);
}

std::string constructText(std::string_view raw, ConstructType type, Lines lines,
                          std::string_view encoding, const platform::TextDecoder& decoder) {
    return labelText(raw, encoding, type, lines == Lines::One ? Form::Line : Form::Paragraphs,
                     decoder);
}

std::string linkText(std::string_view raw, std::string_view encoding,
                     const platform::TextDecoder& decoder) {
    return fold(resolveXml(decoder.toUtf8(raw, encoding, false)), Form::Link);
}

} // namespace feed
