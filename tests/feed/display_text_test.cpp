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

void expectForms(const std::vector<Case>& cases, Form form) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(form(c.raw, "UTF-8", test_support::testDecoder()), c.shown);
    }
}

TEST(TitleText, ResolvesCdataAndReferencesAndFoldsWhiteSpace) {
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

TEST(DescriptionText, RendersHtmlToPlainText) {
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

// A label with a long run of combining marks takes seconds to lay out; the
// run is broken as the Unicode Stream-Safe Text Format does it.
TEST(DisplayText, RunsOfCombiningMarksAreBrokenAfterThirty) {
    std::string marks;
    for (int i = 0; i < 80000; ++i)
        marks += "\u0301";
    const std::string shown = feed::titleText("e" + marks, "UTF-8", test_support::testDecoder());
    const std::string joiner = "\u034F";
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t at = 1; at < shown.size();) {
        if (shown.compare(at, joiner.size(), joiner) == 0) {
            run = 0;
            at += joiner.size();
            continue;
        }
        ASSERT_EQ(shown.compare(at, 2, "\u0301"), 0) << "at byte " << at;
        longest = std::max(longest, ++run);
        at += 2;
    }
    EXPECT_EQ(longest, 30u);
    EXPECT_EQ(feed::titleText("e" + marks.substr(0, 2 * 30), "UTF-8", test_support::testDecoder()),
              "e" + marks.substr(0, 2 * 30));
}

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
    for (const EncodedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed::titleText(c.raw, c.encoding, test_support::testDecoder()), c.shown);
        EXPECT_EQ(feed::linkText(c.raw, c.encoding, test_support::testDecoder()), c.shown);
        EXPECT_EQ(feed::descriptionText(c.raw, c.encoding, test_support::testDecoder()), c.shown);
    }
}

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
    const std::size_t limit = feed::kMaxLabelBytes;
    const std::string at_limit(limit, 'x');
    EXPECT_EQ(feed::titleText(at_limit, "UTF-8", test_support::testDecoder()), at_limit);

    const std::string over = at_limit + "y";
    EXPECT_EQ(feed::titleText(over, "UTF-8", test_support::testDecoder()), at_limit + "\u2026");
    EXPECT_EQ(feed::descriptionText(over, "UTF-8", test_support::testDecoder()), at_limit + "\u2026");
    EXPECT_EQ(feed::linkText(over, "UTF-8", test_support::testDecoder()), over);

    // The cut falls inside the two bytes of "é": the half character is not shown as U+FFFD.
    const std::string split = std::string(limit - 1, 'x') + "\xc3\xa9 tail";
    EXPECT_EQ(feed::titleText(split, "UTF-8", test_support::testDecoder()), std::string(limit - 1, 'x') + "\u2026");
}

/// The code points of `text`, or nothing when it is not valid UTF-8 (overlong forms,
/// surrogates and values past U+10FFFF included).
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& text) {
    std::vector<char32_t> code_points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80                   ? 0
                          : lead >= 0xc2 && lead < 0xe0 ? 1
                          : lead >= 0xe0 && lead < 0xf0 ? 2
                          : lead >= 0xf0 && lead < 0xf5 ? 3
                                                        : -1;
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra))
            return std::nullopt;
        char32_t value = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (next & 0x3f);
        }
        const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (value < smallest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return std::nullopt;
        code_points.push_back(value);
        i += extra + 1;
    }
    return code_points;
}

TEST(DecodeUtf8, TheCheckerRejectsWhatIsNotUtf8) {
    EXPECT_TRUE(decodeUtf8("a\u00e9\u20ac\U0001F600"));
    for (const std::string bad :
         {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeUtf8(bad));
    }
}

// Random values made of the pieces the decoders act on: every form must come out as valid
// UTF-8 without NUL or control characters, line breaks only in descriptions.
TEST(DisplayText, AnyBytesGiveCleanUtf8) {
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
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string raw;
        const auto count = rng() % 24;
        for (std::uint32_t k = 0; k < count; ++k)
            raw += pieces[rng() % pieces.size()];
        for (const char* encoding : {"UTF-8", "windows-1252"}) {
            struct Form {
                const char* name;
                std::string shown;
                bool line_breaks;
            };
            const Form forms[] = {{"title", feed::titleText(raw, encoding, test_support::testDecoder()), false},
                                  {"description", feed::descriptionText(raw, encoding, test_support::testDecoder()), true},
                                  {"link", feed::linkText(raw, encoding, test_support::testDecoder()), false}};
            for (const Form& form : forms) {
                const auto code_points = decodeUtf8(form.shown);
                ASSERT_TRUE(code_points) << form.name << " of " << ::testing::PrintToString(raw);
                for (const char32_t c : *code_points) {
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
