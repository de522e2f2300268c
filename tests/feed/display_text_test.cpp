/*
 * Checks how the raw bytes of a feed become the text shown, and how the encoding is read from the
 * XML declaration. Tables of cases go through expectForms(), which calls one of the three text
 * functions as UTF-8 and names the failing row; tests of other encodings and of feedEncoding()
 * loop over rows of their own. Expected texts at the limits are computed from the header's
 * constants. The last test sends random input through all three functions and judges the results
 * with decodeUtf8(), which has its own test.
 */
#include "feed/display_text.h"

#include "support/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    std::string raw;
    std::string shown;
};

using Form = std::string (*)(std::string_view, std::string_view, const platform::TextDecoder&);

// Each row is read as UTF-8, so a row in another encoding cannot go through here. The remaining
// rows still run after a mismatch.
void expectForms(const std::vector<Case>& cases, Form form) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(form(c.raw, "UTF-8", test_support::testDecoder()), c.shown);
    }
}

// References are resolved before white space folds, so references to a line break, a tab and a
// blank in a row end as one blank. Text in CDATA is not resolved at all. A reference to NUL, a
// surrogate or a value past U+10FFFF becomes U+FFFD, while one to another control character
// disappears.
TEST(TitleText, ResolvesCdataAndReferencesAndFoldsWhiteSpace) {
    // In the last row the s suffix keeps the NUL, which would otherwise end the string. The
    // literal is split after \x01 because the b that follows is a hexadecimal digit and would turn
    // the escape into 0x1b.
    expectForms(
        {
            {"plain", "News", "News"},
            {"empty", "", ""},
            {"predefined entities", "Fish &amp; Chips &lt;3 &quot;q&quot; &apos;a&apos; &gt;",
             "Fish & Chips <3 \"q\" 'a' >"},
            {"character references", "caf&#233; t&#xE9;t&#XE9; &#x1F600;",
             "caf\u00e9 t\u00e9t\u00e9 \U0001F600"},
            {"CDATA content is literal", "<![CDATA[Fish &amp; Chips]]>", "Fish &amp; Chips"},
            {"CDATA between decoded text", "A <![CDATA[<b>]]> &amp; <![CDATA[]]>B", "A <b> & B"},
            {"unterminated CDATA runs to the end", "<![CDATA[open &amp;", "open &amp;"},
            {"what is no XML reference stays", "&nbsp; & &#; &#xZZ; &#12a; &amp &;",
             "&nbsp; & &#; &#xZZ; &#12a; &amp &;"},
            {"references to no character", "&#0;a&#xD800;b&#x110000;c&#99999999999999999999;",
             "\ufffda\ufffdb\ufffdc\ufffd"},
            {"references to controls are dropped", "a&#1;b&#x7F;c&#x9F;d&#x1b;", "abcd"},
            {"white space and line breaks fold to one blank", "  Two\n\t words \r\n here  ",
             "Two words here"},
            {"referenced white space folds too", "a&#10;&#9;&#32;b", "a b"},
            {"no-break space is not white space to fold", "10&#160; km", "10\u00a0 km"},
            {"markup in a title is text", "<b>Bold</b>", "<b>Bold</b>"},
            {"raw controls and NUL are dropped",
             "a\x01"s
             "b\0c\x7f"s,
             "abc"},
        },
        feed::titleText);
}

// The text is decoded twice, first as XML, then as HTML. In the first row the doubly escaped
// ampersand loses one layer in each step, and the escaped p tags become real ones whose boundary
// gives the line break. No-break spaces fold here, while a title keeps them.
TEST(DescriptionText, RendersHtmlToPlainText) {
    // The device named in the last row never ends, so a renderer that opened it and read to the
    // end would not return.
    expectForms(
        {
            {"escaped HTML", "&lt;p&gt;One&lt;/p&gt;&lt;p&gt;Two &amp;amp; three&lt;/p&gt;",
             "One\nTwo & three"},
            {"HTML in CDATA, image left out",
             "<![CDATA[<p>Hello <b>world</b></p><img src=\"x.png\">]]>", "Hello world"},
            {"breaks fold to one line break", "<![CDATA[a<br>b<br><br>  <br>c]]>", "a\nb\nc"},
            {"line breaks of the source are HTML white space", "Line one\n\n  line two",
             "Line one line two"},
            {"HTML entities and no-break spaces", "<![CDATA[x&nbsp;&nbsp;y &eacute;]]>",
             "x y \u00e9"},
            {"a '<' that starts no tag is text", "a &lt; b, 1 &lt;2 &lt;", "a < b, 1 <2 <"},
            {"scripts are not text", "<![CDATA[<script>alert(1)</script>Text]]>", "Text"},
            {"HTML reference to NUL, as HTML reads it", "&amp;#0;x", "\ufffdx"},
            {"HTML reference to a lone surrogate", "&amp;#xD800;y", "\ufffdy"},
            {"only markup", "<![CDATA[<p></p><br>]]>", ""},
            {"text after a link element", "<![CDATA[<link rel=\"stylesheet\" href=\"x.css\">After]]>",
             "After"},
            {"resources are never fetched",
             "<![CDATA[<table background=\"/dev/zero\"><tr><td>Cell</td></tr></table>"
             "<style>@import url(/etc/passwd);</style><div style=\"background-image:url(/dev/zero)\">"
             "Styled</div>]]>",
             "Cell\nStyled"},
        },
        feed::descriptionText);
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Whatever a feed holds, a label gets no more text than a window could show, so
// that laying it out at every resize costs little: at most max_label_clusters
// characters, max_cluster_code_points code points in one (a run of marks beyond
// is dropped) and max_label_code_points in all, a cut at the end marked.
TEST(DisplayText, LabelsHoldNoMoreThanAWindowCanShow) {
    constexpr std::size_t clusters = feed::max_label_clusters;
    constexpr std::size_t per_cluster = feed::max_cluster_code_points;
    constexpr std::size_t code_points = feed::max_label_code_points;
    // The rows below divide by these values: a unit of two characters has to fill the character
    // limit exactly, and characters of per_cluster code points have to fill the code point limit
    // without a remainder.
    static_assert(clusters % 2 == 0 && code_points % per_cluster == 0);
    const std::string mark = "\u0301";
    const std::string cut = "\u2026";
    const std::string marked = "z" + repeat(mark, per_cluster - 1); // a character at its limit
    // The longest character here is the family: four people, each with a skin tone, and three
    // joiners make eleven code points. With max_cluster_code_points below that, this row would
    // lose part of a real character.
    const std::string kept_as_they_are =
        "\U0001F468\U0001F3FB\u200D\U0001F469\U0001F3FB\u200D\U0001F467\U0001F3FB\u200D"
        "\U0001F466\U0001F3FB \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 "
        "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F "
        "Tie\u0302\u0301ng Vie\u0323\u0302t \u0915\u094D\u0937\u0924\u094D\u0930\u093F"
        "\u092F \u1112\u1161\u11AB";
    // Marks dropped inside a character leave no ellipsis, so those floods have to stay within the
    // limit on raw bytes: the 80,000 jamo take 240,000 bytes, and a smaller max_label_bytes would
    // add an ellipsis to that row. Where no character is shown in part, the leading letter takes
    // one code point and the whole characters after it leave room for per_cluster - 1, one too few
    // for the next, which is left out entirely.
    const std::vector<Case> cases = {
        {"a flood of combining marks keeps its first", "z" + repeat(mark, 80000), marked},
        {"text after the flood stays", "z" + repeat(mark, 80000) + " end", marked + " end"},
        {"joiners among the marks do not end the character",
         "z" + repeat(repeat(mark, 29) + "\u034F", 2700), marked},
        {"a flood of leading jamo is one character", repeat("\u1100", 80000),
         repeat("\u1100", per_cluster)},
        {"direction runs", repeat("\u05D0a", 120000), repeat("\u05D0a", clusters / 2) + cut},
        {"long plain text", repeat("word ", 100000),
         repeat("word ", clusters / 5) + std::string("word").substr(0, clusters % 5) + cut},
        {"CJK", repeat("\u6F22\u5B57", 3000), repeat("\u6F22\u5B57", clusters / 2) + cut},
        {"flags pair their regional indicators", repeat("\U0001F1E9\U0001F1EA", 3000),
         repeat("\U0001F1E9\U0001F1EA", clusters) + cut},
        {"at the limit of characters", repeat("\u6F22", clusters), repeat("\u6F22", clusters)},
        {"one character more", repeat("\u6F22", clusters + 1), repeat("\u6F22", clusters) + cut},
        {"at the limit of code points", repeat(marked, code_points / per_cluster),
         repeat(marked, code_points / per_cluster)},
        {"one code point more", repeat(marked, code_points / per_cluster) + "a",
         repeat(marked, code_points / per_cluster) + cut},
        {"no character is shown in part", "a" + repeat(marked, 1000),
         "a" + repeat(marked, code_points / per_cluster - 1) + cut},
        {"blanks before the cut are left out", repeat("\u6F22", clusters - 1) + " \u5B57\u5B57",
         repeat("\u6F22", clusters - 1) + cut},
        {"real characters are kept as they are", kept_as_they_are, kept_as_they_are},
    };
    expectForms(cases, feed::titleText);
    expectForms(cases, feed::descriptionText);
    // These rows need br to be read as HTML, so titles cannot share them. In the second, the marks
    // do not join the line break before them and have no letter, so marks fill all per_cluster
    // places and the rest of the 40 are dropped.
    expectForms({{"line breaks before the cut are left out",
                  repeat("\u6F22", clusters - 1) + "<br>\u5B57\u5B57",
                  repeat("\u6F22", clusters - 1) + cut},
                 {"marks after a line break stay apart from it", "a<br>" + repeat(mark, 40) + "b",
                  "a\n" + repeat(mark, per_cluster) + "b"}},
                feed::descriptionText);
}

// Tabs and line breaks inside a link vanish without leaving a blank, unlike in titles. Trimming
// comes after decoding: in the CDATA row the blanks lie inside the section and still go.
TEST(LinkText, DecodesAndTrimsButKeepsTheAddress) {
    expectForms(
        {
            {"ampersand in a query", "  http://a.example/?x=1&amp;y=2 \n",
             "http://a.example/?x=1&y=2"},
            {"CDATA", "<![CDATA[ http://a.example/?x=1&y=2 ]]>", "http://a.example/?x=1&y=2"},
            {"tabs and line breaks inside dropped", "http://a.example/a\nb\tc\r",
             "http://a.example/abc"},
            {"blank inside kept", "http://a.example/a b", "http://a.example/a b"},
            {"markup is not rendered", "http://a.example/<b>", "http://a.example/<b>"},
            {"empty", "", ""},
        },
        feed::linkText);
}

TEST(DisplayText, DecodesTheNamedEncoding) {
    struct EncodedCase {
        const char* name;
        std::string raw;
        const char* encoding;
        std::string shown;
    };
    // Byte 0x93 tells two encodings apart: windows-1252 reads a curly quote, ISO-8859-1 a control,
    // which is dropped. A lead byte without its continuation is replaced alone, so the bracket
    // after it survives.
    const EncodedCase cases[] = {
        {"ISO-8859-1", "Caf\xe9 \xbd", "ISO-8859-1", "Caf\u00e9 \u00bd"},
        {"windows-1252 quotes and euro", "\x93Quoted\x94 \x80", "windows-1252",
         "\u201cQuoted\u201d \u20ac"},
        {"C1 bytes of ISO-8859-1 are controls", "\x93x\x94", "ISO-8859-1", "x"},
        {"unknown encoding reads as UTF-8", "caf\xc3\xa9", "no-such-charset", "caf\u00e9"},
        {"invalid byte",
         "a\xff"
         "b",
         "UTF-8", "a\ufffdb"},
        {"lead byte without its continuation", "a\xc3(b", "UTF-8", "a\ufffd(b"},
        {"sequence cut at the end", "ab\xc3", "UTF-8", "ab\ufffd"},
    };
    // The rows hold no markup and only single blanks inside, so the three functions must agree.
    for (const EncodedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed::titleText(c.raw, c.encoding, test_support::testDecoder()), c.shown);
        EXPECT_EQ(feed::linkText(c.raw, c.encoding, test_support::testDecoder()), c.shown);
        EXPECT_EQ(feed::descriptionText(c.raw, c.encoding, test_support::testDecoder()), c.shown);
    }
}

// Here shown is the name of the encoding returned, UTF-8 whenever no usable declaration is found.
// A declaration that can be read byte by byte as ASCII cannot itself be in UTF-16, so that name is
// refused.
TEST(FeedEncoding, ReadsOnlyTheXmlDeclarationAtTheTop) {
    const Case cases[] = {
        {"empty text", "", "UTF-8"},
        {"double quotes", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss>", "ISO-8859-1"},
        {"single quotes and blanks", "<?xml version='1.0' encoding = 'windows-1252' ?>\n<rss>",
         "windows-1252"},
        {"no encoding", "<?xml version=\"1.0\"?><rss>", "UTF-8"},
        {"unknown name", "<?xml version=\"1.0\" encoding=\"no-such-charset\"?>", "UTF-8"},
        {"empty name", "<?xml version=\"1.0\" encoding=\"\"?>", "UTF-8"},
        {"unquoted name", "<?xml version=\"1.0\" encoding=latin1?>", "UTF-8"},
        {"not ASCII-compatible", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "UTF-8"},
        {"byte order mark wins", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
         "UTF-8"},
        {"declaration not at the top", "\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
         "UTF-8"},
        {"another processing instruction", "<?xml-stylesheet encoding=\"ISO-8859-1\"?>", "UTF-8"},
        {"unterminated declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed::feedEncoding(c.raw, test_support::testDecoder()), c.shown);
    }
}

TEST(DisplayText, LabelsAreCutAtTheLimitAndLinksAreNot) {
    // Tabs fold away, so the raw limit shows in the few characters left.
    const std::size_t limit = feed::max_label_bytes;
    // One letter, limit - 2 tabs and one letter make exactly limit bytes, which is still uncut.
    // The limit counts bytes before folding, although only three characters are shown.
    const std::string at_limit = "a" + std::string(limit - 2, '\t') + "b";
    EXPECT_EQ(feed::titleText(at_limit, "UTF-8", test_support::testDecoder()), "a b");

    const std::string over = at_limit + "c";
    EXPECT_EQ(feed::titleText(over, "UTF-8", test_support::testDecoder()), "a b\u2026");
    EXPECT_EQ(feed::descriptionText(over, "UTF-8", test_support::testDecoder()), "a b\u2026");
    // One byte past the limit, and returned whole: a shortened address would lead somewhere else.
    const std::string long_link = std::string(limit, 'x') + "y";
    EXPECT_EQ(feed::linkText(long_link, "UTF-8", test_support::testDecoder()), long_link);

    // The cut falls inside the two bytes of "é": the half character is not shown as U+FFFD.
    const std::string split = "a" + std::string(limit - 2, '\t') + "\xc3\xa9 tail";
    EXPECT_EQ(feed::titleText(split, "UTF-8", test_support::testDecoder()), "a\u2026");
}

/// The code points of `text`, or nothing when it is not valid UTF-8 (overlong forms,
/// surrogates and values past U+10FFFF included).
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& text) {
    std::vector<char32_t> code_points;
    for (std::size_t i = 0; i < text.size();) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and pass for
        // ASCII.
        const auto lead = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes. 0x80 to 0xBF cannot start a sequence, 0xC0 and 0xC1
        // could only start overlong ones, and 0xF5 upwards would pass U+10FFFF, so these give -1.
        const int extra = lead < 0x80                   ? 0
                          : lead >= 0xc2 && lead < 0xe0 ? 1
                          : lead >= 0xe0 && lead < 0xf0 ? 2
                          : lead >= 0xf0 && lead < 0xf5 ? 3
                                                        : -1;
        // The sequence needs extra + 1 bytes. For 0xE2 0x82 at the end, two remain and extra is 2,
        // so it is rejected before the loop could read past the end.
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra))
            return std::nullopt;
        // Keeps the payload of the lead byte: five, four or three bits for one, two or three
        // continuation bytes. For the euro sign, 0xE2 0x82 0xAC, the value goes from 2 to 0x82 to
        // 0x20AC.
        char32_t value = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (next & 0x3f);
        }
        const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // 0xE0 0x80 0x80 would give 0, below the 0x800 that three bytes start at, and is overlong.
        // 0xED 0xA0 0x80 gives the surrogate 0xD800, and 0xF4 0x90 0x80 0x80 gives 0x110000.
        if (value < smallest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return std::nullopt;
        code_points.push_back(value);
        i += extra + 1;
    }
    // An empty text gives an empty list rather than nothing, so an empty result counts as valid.
    return code_points;
}

TEST(DecodeUtf8, TheCheckerRejectsWhatIsNotUtf8) {
    EXPECT_TRUE(decodeUtf8("a\u00e9\u20ac\U0001F600"));
    // Between them a byte that starts nothing, cut sequences, an overlong NUL, a surrogate, a
    // value past the range and a stray continuation byte.
    for (const std::string bad :
         {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeUtf8(bad));
    }
}

// Random values made of the pieces the decoders act on: every form must come out as valid
// UTF-8 without NUL or control characters, line breaks only in descriptions.
TEST(DisplayText, AnyBytesGiveCleanUtf8) {
    // Joined at random, the pieces form references, broken tags and unclosed CDATA. Some change
    // meaning with the encoding: 0x85 alone is invalid in UTF-8 but an ellipsis in windows-1252.
    // The NUL piece needs its s suffix, or it would be an empty string.
    const std::vector<std::string> pieces = {"<",
                                             ">",
                                             "&",
                                             "#",
                                             "x",
                                             ";",
                                             "&#",
                                             "&#x",
                                             "amp",
                                             "0",
                                             "9",
                                             "D800",
                                             "110000",
                                             "<![CDATA[",
                                             "]]>",
                                             "<p>",
                                             "<br>",
                                             "<img>",
                                             "\n",
                                             "\r",
                                             "\t",
                                             " ",
                                             "\x01",
                                             "\0"s,
                                             "\x7f",
                                             "\x85",
                                             "\xc2\x85",
                                             "\xc3",
                                             "\xa9",
                                             "\xe2\x80\xa8",
                                             "\xed\xa0\x80",
                                             "\xef\xbf\xbc",
                                             "\xff",
                                             "\xf4\x90",
                                             "a",
                                             "&#0;",
                                             "&#x85;",
                                             "&amp;#1;",
                                             "&amp;#xDC00;",
                                             "<script>",
                                             "&lt;"};
    // The seed is fixed and the C++ standard defines this engine's sequence, so a failing round
    // comes back on the next run. The standard's distributions give no such guarantee across
    // libraries.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string raw;
        const auto count = rng() % 24;
        for (std::uint32_t k = 0; k < count; ++k)
            raw += pieces[rng() % pieces.size()];
        for (const char* encoding : {"UTF-8", "windows-1252"}) {
            // Hides the function pointer alias of the same name inside this loop.
            struct Form {
                const char* name;
                std::string shown;
                bool line_breaks;
            };
            const Form forms[] = {
                {"title", feed::titleText(raw, encoding, test_support::testDecoder()), false},
                {"description", feed::descriptionText(raw, encoding, test_support::testDecoder()),
                 true},
                {"link", feed::linkText(raw, encoding, test_support::testDecoder()), false}};
            for (const Form& form : forms) {
                const auto code_points = decodeUtf8(form.shown);
                // ASSERT, because the loop below dereferences the result.
                ASSERT_TRUE(code_points) << form.name << " of " << ::testing::PrintToString(raw);
                for (const char32_t c : *code_points) {
                    // Tested on code points, not bytes: 0x80 to 0x9F also occur as continuation
                    // bytes of ordinary characters, such as the ellipsis, 0xE2 0x80 0xA6.
                    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
                    ASSERT_FALSE(control && !(c == '\n' && form.line_breaks))
                        << form.name << " of " << ::testing::PrintToString(raw) << " holds U+"
                        << std::hex << static_cast<std::uint32_t>(c);
                }
            }
        }
    }
}

} // namespace
