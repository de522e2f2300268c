#include "feed/html_text.h"

#include "feed/utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace feed {

namespace {

constexpr std::size_t not_found = std::string_view::npos;
constexpr std::string_view no_break_space = "\xC2\xA0";

// ---------------------------------------------------------------------------------------
// Tables

struct NamedReference {
    std::string_view name; ///< without the '&'; the legacy names also without the ';'
    std::string_view text; ///< UTF-8
};

constexpr NamedReference named_references[] = {
#include "feed/html_entities.inc"
};
static_assert(std::ranges::is_sorted(named_references, {}, &NamedReference::name),
              "the reference lookup is a binary search");

constexpr std::size_t longestName(bool with_semicolon) {
    std::size_t longest = 0;
    for (const NamedReference& reference : named_references) {
        if (reference.name.ends_with(';') == with_semicolon)
            longest = std::max(longest, reference.name.size());
    }
    return longest;
}

constexpr std::size_t longest_name = longestName(true);
constexpr std::size_t longest_legacy_name = longestName(false);

const NamedReference* findNamedReference(std::string_view name) {
    const auto* found = std::ranges::lower_bound(named_references, name, {}, &NamedReference::name);
    if (found == std::end(named_references) || found->name != name)
        return nullptr;
    return found;
}

/// What the numeric references to 128-159 stand for: the windows-1252 characters of those
/// bytes, as pages written in that encoding mean them. The five bytes that windows-1252 leaves
/// unassigned stay as they are.
constexpr char32_t windows_1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

enum class Role {
    LineBreak,    ///< br
    Block,        ///< a line ends at its start and end tags
    Preformatted, ///< a block that keeps the line breaks of its source
    Cell,         ///< a blank at its start and end tags
    Hidden,       ///< nothing shown up to its end tag
};

struct Element {
    std::string_view name; ///< lower case
    Role role;
};

constexpr Element elements[] = {
    {"address", Role::Block},    {"article", Role::Block},    {"aside", Role::Block},
    {"blockquote", Role::Block}, {"br", Role::LineBreak},     {"caption", Role::Block},
    {"center", Role::Block},     {"dd", Role::Block},         {"details", Role::Block},
    {"dialog", Role::Block},     {"dir", Role::Block},        {"div", Role::Block},
    {"dl", Role::Block},         {"dt", Role::Block},         {"fieldset", Role::Block},
    {"figcaption", Role::Block}, {"figure", Role::Block},     {"footer", Role::Block},
    {"form", Role::Block},       {"h1", Role::Block},         {"h2", Role::Block},
    {"h3", Role::Block},         {"h4", Role::Block},         {"h5", Role::Block},
    {"h6", Role::Block},         {"head", Role::Hidden},      {"header", Role::Block},
    {"hgroup", Role::Block},     {"hr", Role::Block},         {"iframe", Role::Hidden},
    {"legend", Role::Block},     {"li", Role::Block},         {"listing", Role::Preformatted},
    {"main", Role::Block},       {"menu", Role::Block},       {"nav", Role::Block},
    {"noembed", Role::Hidden},   {"noframes", Role::Hidden},  {"ol", Role::Block},
    {"p", Role::Block},          {"pre", Role::Preformatted}, {"script", Role::Hidden},
    {"section", Role::Block},    {"style", Role::Hidden},     {"summary", Role::Block},
    {"table", Role::Block},      {"td", Role::Cell},          {"template", Role::Hidden},
    {"th", Role::Cell},          {"title", Role::Hidden},     {"tr", Role::Block},
    {"ul", Role::Block},
};
static_assert(std::ranges::is_sorted(elements, {}, &Element::name),
              "the element lookup is a binary search");

constexpr std::size_t longest_element_name =
    std::ranges::max(elements, {}, [](const Element& e) { return e.name.size(); }).name.size();

bool isHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlnum(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The element named `name` (any case), or nullptr for one without a role here.
const Element* findElement(std::string_view name) {
    if (name.size() > longest_element_name)
        return nullptr;
    std::array<char, longest_element_name> lower{};
    std::ranges::transform(name, lower.begin(), lowerAscii);
    const std::string_view key(lower.data(), name.size());
    const auto* found = std::ranges::lower_bound(elements, key, {}, &Element::name);
    if (found == std::end(elements) || found->name != key)
        return nullptr;
    return found;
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

/// The character that a numeric reference to `value` shows.
char32_t referencedCharacter(char32_t value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return replacement_character;
    if (value >= 0x80 && value <= 0x9F)
        return windows_1252[value - 0x80];
    return value;
}

// ---------------------------------------------------------------------------------------
// HTML reading

/// Keeps the answer of the last forward search for one thing. Asking again from any place up
/// to that answer costs nothing, so that searches which start from many places (each '<' of
/// `<script><script>...` looking for the end tag) pass over the input only once in all.
class NextMatch {
public:
    /// The first match at or after `pos`, found by `search(pos)` (not_found for none) unless the
    /// last answer holds for `pos` too.
    template <typename Search> std::size_t from(std::size_t pos, Search search) {
        if (pos < searched_from_ || pos > found_at_) {
            searched_from_ = pos;
            found_at_ = search(pos);
        }
        return found_at_;
    }

private:
    std::size_t searched_from_ = not_found;
    std::size_t found_at_ = not_found; ///< not_found: nothing at or after searched_from_
};

class HtmlReader {
public:
    explicit HtmlReader(std::string_view html) : in_(html) { out_.reserve(html.size()); }

    std::string read() && {
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '<') {
                if (!markup()) {
                    out_ += '<';
                    ++pos_;
                }
                continue;
            }
            if (c == '&') {
                reference();
                continue;
            }
            if (isHtmlSpace(c)) {
                out_ += preformatted_ > 0 && (c == '\n' || c == '\r') ? '\n' : ' ';
                ++pos_;
                continue;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                const Decoded decoded = decodeUtf8(in_, pos_);
                appendCharacter(decoded.code_point);
                pos_ += decoded.length;
                continue;
            }
            plainRun();
        }
        return std::move(out_);
    }

private:
    /// Copies the ASCII text from pos_ up to the next byte that needs a look.
    void plainRun() {
        std::size_t end = pos_ + 1;
        while (end < in_.size()) {
            const char c = in_[end];
            if (c == '<' || c == '&' || static_cast<unsigned char>(c) >= 0x80 ||
                (c != ' ' && isHtmlSpace(c)))
                break;
            ++end;
        }
        out_.append(in_.substr(pos_, end - pos_));
        pos_ = end;
    }

    /// A no-break space goes out as a blank, so that the caller folds it with the others.
    void appendCharacter(char32_t code_point) {
        if (code_point == 0xA0) {
            out_ += ' ';
            return;
        }
        appendUtf8(out_, code_point);
    }

    /// Reads the markup that the '<' at pos_ starts and moves past it; false when the '<' is
    /// text.
    bool markup() {
        const std::size_t next = pos_ + 1;
        if (next >= in_.size())
            return false;
        const char c = in_[next];
        if (isAsciiLetter(c))
            return tag(next, false);
        if (c == '/') {
            if (next + 1 >= in_.size())
                return false;
            const char after = in_[next + 1];
            if (isAsciiLetter(after))
                return tag(next + 1, true);
            if (after == '>') {
                pos_ = next + 2;
                return true;
            }
            return skipPastGreaterThan(next + 1);
        }
        if (c == '!') {
            if (in_.substr(next + 1).starts_with("--"))
                return comment();
            return skipPastGreaterThan(next + 1);
        }
        if (c == '?')
            return skipPastGreaterThan(next + 1);
        return false;
    }

    /// Moves past the first '>' at or after `from`; false when there is none.
    bool skipPastGreaterThan(std::size_t from) {
        const std::size_t gt = nextGreaterThan(from);
        if (gt == not_found)
            return false;
        pos_ = gt + 1;
        return true;
    }

    std::size_t nextGreaterThan(std::size_t from) {
        return next_gt_.from(from, [this](std::size_t at) { return in_.find('>', at); });
    }

    /// The comment that starts at pos_ with "<!--".
    bool comment() {
        // Searching from the first '-' lets "<!-->" and "<!--->" end themselves, as in HTML.
        const std::size_t body = pos_ + 2;
        const std::size_t end =
            next_comment_end_.from(body, [this](std::size_t at) { return in_.find("-->", at); });
        if (end != not_found) {
            pos_ = end + 3;
            return true;
        }
        return skipPastGreaterThan(body);
    }

    /// The start or end tag whose name begins at `name_start`.
    bool tag(std::size_t name_start, bool end_tag) {
        // Once quotes cannot be trusted a tag ends at its first '>': without one, the rest of
        // the input holds no tag, and the name is not even read.
        if (!quotes_trusted_ && nextGreaterThan(name_start) == not_found)
            return false;
        std::size_t name_end = name_start;
        while (name_end < in_.size() && !isHtmlSpace(in_[name_end]) && in_[name_end] != '/' &&
               in_[name_end] != '>')
            ++name_end;
        const std::size_t after = tagEnd(name_end);
        if (after == not_found)
            return false;
        pos_ = after;
        const Element* element = findElement(in_.substr(name_start, name_end - name_start));
        if (element == nullptr)
            return true;
        if (end_tag)
            endTag(*element);
        else
            startTag(*element);
        return true;
    }

    /// The index after the '>' that ends the tag whose attributes start at `from`, or not_found.
    std::size_t tagEnd(std::size_t from) {
        if (quotes_trusted_) {
            // A quoted attribute value may hold '>'; only a quote right after '=' opens one.
            for (std::size_t at = in_.find_first_of("=>", from); at != not_found;
                 at = in_.find_first_of("=>", at)) {
                if (in_[at] == '>')
                    return at + 1;
                ++at;
                while (at < in_.size() && isHtmlSpace(in_[at]))
                    ++at;
                if (at < in_.size() && (in_[at] == '"' || in_[at] == '\'')) {
                    at = in_.find(in_[at], at + 1);
                    if (at == not_found)
                        break;
                    ++at;
                }
            }
            // The input ended inside this tag. Trusting quotes again later could make every
            // following tag read to the end in the same way.
            quotes_trusted_ = false;
        }
        const std::size_t gt = nextGreaterThan(from);
        return gt == not_found ? not_found : gt + 1;
    }

    void startTag(const Element& element) {
        switch (element.role) {
        case Role::LineBreak:
        case Role::Block:
            out_ += '\n';
            return;
        case Role::Preformatted:
            out_ += '\n';
            ++preformatted_;
            return;
        case Role::Cell:
            out_ += ' ';
            return;
        case Role::Hidden:
            skipContent(element);
            return;
        }
    }

    void endTag(const Element& element) {
        switch (element.role) {
        case Role::LineBreak: // "</br>" breaks the line as "<br>" does
        case Role::Block:
            out_ += '\n';
            return;
        case Role::Preformatted:
            out_ += '\n';
            if (preformatted_ > 0)
                --preformatted_;
            return;
        case Role::Cell:
            out_ += ' ';
            return;
        case Role::Hidden:
            return;
        }
    }

    /// Moves to the end tag of the hidden element whose start tag ends at pos_, which is then
    /// read as any end tag. Without an end tag the content stays to be read as HTML.
    void skipContent(const Element& element) {
        const auto index = static_cast<std::size_t>(&element - std::begin(elements));
        const std::size_t end = next_end_tag_[index].from(
            pos_, [this, &element](std::size_t at) { return findEndTag(element.name, at); });
        if (end != not_found)
            pos_ = end;
    }

    /// The first "</name" (any case) at or after `from` that a blank, '/' or '>' follows.
    std::size_t findEndTag(std::string_view name, std::size_t from) const {
        for (std::size_t at = in_.find("</", from); at != not_found; at = in_.find("</", at + 2)) {
            const std::size_t after = at + 2 + name.size();
            if (after >= in_.size())
                return not_found;
            const bool named =
                std::ranges::equal(in_.substr(at + 2, name.size()), name, {}, lowerAscii);
            const char next = in_[after];
            if (named && (isHtmlSpace(next) || next == '/' || next == '>'))
                return at;
        }
        return not_found;
    }

    /// The reference that the '&' at pos_ starts, or the '&' as text.
    void reference() {
        const std::size_t body = pos_ + 1;
        const bool numeric = body < in_.size() && in_[body] == '#';
        if (numeric ? numericReference(body + 1) : namedReference(body))
            return;
        out_ += '&';
        ++pos_;
    }

    bool numericReference(std::size_t at) {
        int base = 10;
        if (at < in_.size() && (in_[at] == 'x' || in_[at] == 'X')) {
            base = 16;
            ++at;
        }
        const std::size_t digits = at;
        char32_t value = 0;
        for (; at < in_.size(); ++at) {
            const int digit = digitValue(in_[at], base);
            if (digit < 0)
                break;
            // Saturate past the last code point; such a reference shows as U+FFFD.
            value = std::min<char32_t>(value * base + static_cast<char32_t>(digit), 0x110000);
        }
        if (at == digits)
            return false;
        if (at < in_.size() && in_[at] == ';')
            ++at;
        appendCharacter(referencedCharacter(value));
        pos_ = at;
        return true;
    }

    bool namedReference(std::size_t name) {
        std::size_t letters = 0;
        while (letters < longest_name && name + letters < in_.size() &&
               isAsciiAlnum(in_[name + letters]))
            ++letters;
        if (letters == 0)
            return false;
        // A name with ';' matches only all the letters and their ';'; a legacy name without
        // one may match a beginning of them, the longest first.
        const bool semicolon = name + letters < in_.size() && in_[name + letters] == ';';
        if (semicolon && useNamedReference(name, letters + 1))
            return true;
        for (std::size_t length = std::min(letters, longest_legacy_name); length > 0; --length) {
            if (useNamedReference(name, length))
                return true;
        }
        return false;
    }

    bool useNamedReference(std::size_t name, std::size_t length) {
        const NamedReference* reference = findNamedReference(in_.substr(name, length));
        if (reference == nullptr)
            return false;
        if (reference->text == no_break_space)
            appendCharacter(0xA0);
        else
            out_.append(reference->text);
        pos_ = name + length;
        return true;
    }

    std::string_view in_;
    std::string out_;
    std::size_t pos_ = 0;
    std::size_t preformatted_ = 0; ///< pre and listing elements open
    bool quotes_trusted_ = true;
    NextMatch next_gt_;
    NextMatch next_comment_end_;
    std::array<NextMatch, std::size(elements)> next_end_tag_; ///< by index in elements
};

// ---------------------------------------------------------------------------------------
// Stream-Safe Text Format

struct NonStarters {
    char32_t first;
    char32_t last;
    std::uint8_t leading;  ///< at the start of the NFKD form; > 0 only if it holds no starter
    std::uint8_t trailing; ///< at the end of the NFKD form
};

constexpr NonStarters non_starters[] = {
#include "feed/non_starters.inc"
};
static_assert(std::ranges::is_sorted(non_starters, {}, &NonStarters::first),
              "the non-starter lookup is a binary search");

constexpr std::size_t max_non_starters = 30;
constexpr char32_t grapheme_joiner = 0x034F;

/// The counts of `code_point`; zeros for one that the table leaves out.
NonStarters nonStartersOf(char32_t code_point) {
    const auto* after = std::ranges::upper_bound(non_starters, code_point, {}, &NonStarters::first);
    if (after == std::begin(non_starters) || std::prev(after)->last < code_point)
        return {code_point, code_point, 0, 0};
    return *std::prev(after);
}

} // namespace

std::string htmlToText(std::string_view html) {
    return HtmlReader(html).read();
}

std::string limitCombiningMarks(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t run = 0; // non-starters at the end of the NFKD form of what is out so far
    for (std::size_t at = 0; at < utf8.size();) {
        // ASCII characters are starters that decompose to nothing else: copied as they stand.
        std::size_t ascii_end = at;
        while (ascii_end < utf8.size() && static_cast<unsigned char>(utf8[ascii_end]) < 0x80)
            ++ascii_end;
        if (ascii_end > at) {
            out.append(utf8.substr(at, ascii_end - at));
            run = 0;
            at = ascii_end;
            continue;
        }
        const Decoded decoded = decodeUtf8(utf8, at);
        const NonStarters counts = nonStartersOf(decoded.code_point);
        if (run + counts.leading > max_non_starters) {
            appendUtf8(out, grapheme_joiner);
            run = 0;
        }
        run = counts.leading > 0 ? run + counts.leading : counts.trailing;
        appendUtf8(out, decoded.code_point);
        at += decoded.length;
    }
    return out;
}

} // namespace feed
