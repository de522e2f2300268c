/*
 * Checks the conversion of HTML from feeds to display text and the limit on long runs of combining
 * marks, by comparing results with literal strings. Most tests hand a table of cases to one
 * helper, which converts each input, checks that the result is valid UTF-8 and folds its white
 * space before comparing, so exact spacing is pinned only where a test compares the raw result.
 * The random test has no known answers and leans on the UTF-8 checker instead, which is why that
 * checker has a test of its own. The tests share no changing state and can run in any order.
 */
#include "feed/html_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

/// Whether `text` is valid UTF-8: no stray or missing continuation bytes, overlong forms,
/// surrogates or values past U+10FFFF.
bool isValidUtf8(std::string_view text) {
    // Each pass reads one whole sequence, so `i` stands on a lead byte whenever the loop starts
    // again.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes that the lead calls for, or -1 when it can start
        // nothing. 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could only begin overlong
        // forms, and leads from 0xf5 up would go past U+10FFFF.
        const int extra = lead < 0x80                   ? 0
                          : lead >= 0xc2 && lead < 0xe0 ? 1
                          : lead >= 0xe0 && lead < 0xf0 ? 2
                          : lead >= 0xf0 && lead < 0xf5 ? 3
                                                        : -1;
        // The bytes left include the lead, so there must be more of them than `extra`: "\xe2\x82"
        // has two left and needs two more after the lead, and fails. This also keeps the reads of
        // `text[i + k]` below within the text.
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra))
            return false;
        // The mask keeps the payload bits of the lead: 0x1f for one continuation byte, 0x0f for
        // two, 0x07 for three.
        char32_t value = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3f);
        }
        // Indexed by `extra`: a value below its entry would have fitted a shorter form. The last
        // test catches well-formed sequences for forbidden values: ed a0 80 decodes to 0xd800, a
        // surrogate, and f4 90 80 80 to 0x110000.
        const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (value < smallest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

TEST(IsValidUtf8, TheCheckerRejectsWhatIsNotUtf8) {
    EXPECT_TRUE(isValidUtf8("a\u00e9\u20ac\U0001F600"));
    // In order: a byte that starts nothing, a two-byte lead with nothing after it, an overlong
    // zero, a surrogate, a value past the last code point, a sequence one byte short, and a
    // continuation byte without a lead.
    for (const std::string bad :
         {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(isValidUtf8(bad));
    }
}

/// The text as the display texts fold it: a run of white space becomes one blank, or one line
/// break when it holds one, and runs at the ends go.
std::string folded(std::string_view text) {
    std::string out;
    bool blank = false;
    bool line_break = false;
    for (const char c : text) {
        // A line break anywhere in a run wins over the blanks around it, so "a \n b" folds to
        // "a\nb".
        if (c == '\n' || c == '\r') {
            line_break = true;
            continue;
        }
        // Only the space and the tab count as blanks. A form feed or a no-break space would stay
        // in the result, so a case that expects a blank for one of these shows that the converter
        // made it.
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        // The separator is written only when a visible character follows, which drops a run at the
        // end; the check for an empty result drops one at the start.
        if ((blank || line_break) && !out.empty())
            out += line_break ? '\n' : ' ';
        blank = line_break = false;
        out += c;
    }
    return out;
}

// One input and the text expected for it. `shown` is compared with a folded result, so it must be
// in folded form itself: a doubled blank or a line break at the end could never match.
struct Case {
    std::string name;
    std::string html;
    std::string shown; ///< folded
};

// Runs every case even after one fails, as it uses EXPECT and not ASSERT; the trace puts the name
// of the case into the failure message.
void expectShown(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = feed::htmlToText(c.html);
        // Validity is checked on the raw result, before folding. PrintToString escapes broken
        // bytes, so that the failure message stays readable.
        EXPECT_TRUE(isValidUtf8(text)) << ::testing::PrintToString(text);
        EXPECT_EQ(folded(text), c.shown);
    }
}

// `count` must not be negative: as a size_t it would ask for a huge reservation.
std::string repeated(std::string_view piece, int count) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        out += piece;
    return out;
}

// Inline tags leave no blank behind, so the letters around them join. The short comments matter:
// "<!-->" and "<!--->" are complete in themselves, and a reader that went on from the first to
// look for "-->" would swallow the "d". In the unquoted value, a quote taken as an opening one
// would hide the tag's own '>'.
TEST(HtmlToText, MarkupGivesNoText) {
    expectShown({
        {"inline tags in any case", "<b>bold</b> and <I>it</I>", "bold and it"},
        {"'>' inside quoted values", "<a title=\"x>y\" data-q = 'a>b' href=x>link</a>", "link"},
        {"a quote inside an unquoted value opens nothing", "<a href=a\"b>t</a>\"", "t\""},
        {"image", "a<img src=\"x.png\" alt=\"picture\">b", "ab"},
        {"link element", "<link rel=x href=y>after", "after"},
        {"unknown elements", "<x-card id=1><span>t</span></x-card>", "t"},
        {"empty end tag", "a</>b", "ab"},
        {"end tag with attributes", "a</b class=\"x>\">b", "ab"},
        {"end tag that starts with no letter", "a</3 x>b", "ab"},
        {"doctype and processing instruction", "<!DOCTYPE html><?xml version=\"1.0\"?>text",
         "text"},
        {"comments, short ones too", "a<!-- <p>hidden</p> -->b<!---->c<!-->d<!--->e", "abcde"},
        {"conditional comments", "<![if !supportLists]>-<![endif]>item", "-item"},
        {"only markup", "<p></p><br>", ""},
        {"empty", "", ""},
    });
}

// Inside a script only its own end tag counts, in any case and with blanks before the '>'.
// "</scripts>" has a longer name, so the "b" after it is still hidden and only "c" shows.
TEST(HtmlToText, HiddenElementsShowNothingUpToTheirEndTag) {
    expectShown({
        {"script holding markup", "<script>if (a<b) w('<p>x</p>')</script>Text", "Text"},
        {"end tag in any case, with a blank", "<SCRIPT type=x>a</Script >b", "b"},
        {"a longer name ends nothing", "<script>a</scripts>b</script>c", "c"},
        {"style", "<style>p { color: red }</style>Text", "Text"},
        {"head and its title",
         "<html><head><title>Page</title><meta charset=utf-8></head><body>Body</body></html>",
         "Body"},
        {"title alone", "<title>T</title>x", "x"},
        {"template", "<template><p>later</p></template>now", "now"},
        {"iframe fallback", "<iframe src=\"v\">fallback</iframe>after", "after"},
        {"noscript is for a reader without scripts, as this one",
         "<noscript>No scripts here</noscript>", "No scripts here"},
    });
}

// Folding joins neighbouring breaks, so these cases tell where lines end, not how many breaks the
// converter writes. Source line breaks must already be blanks in the result, since folding would
// keep them as breaks; inside pre they stay. Nested pre needs a depth: after the first "</pre>"
// the break between "b" and "c" is still kept, after the second the one between "d" and "e" is
// not. A stray "</pre>" must not upset that depth.
TEST(HtmlToText, BlockElementsEndLines) {
    expectShown({
        {"br", "a<br>b<BR/>c</br>d", "a\nb\nc\nd"},
        {"paragraphs", "<p>One</p><p>Two</p>", "One\nTwo"},
        {"list items left open", "<ul><li>one<li>two</ul>after", "one\ntwo\nafter"},
        {"table cells and rows",
         "<table><tr><th>k</th><td>v</td></tr><tr><td>x</td><td>y</td></tr></table>", "k v\nx y"},
        {"inline elements", "a<span>b</span><em>c</em>", "abc"},
        {"source line breaks are blanks", "one\ntwo\r\nthree\ffour", "one two three four"},
        {"pre keeps its line breaks", "<pre>a\n  b\r\nc\rd</pre>e\nf", "a\nb\nc\nd\ne f"},
        {"nested pre ends with the last end tag", "<pre><pre>a</pre>b\nc</pre>d\ne",
         "a\nb\nc\nd e"},
        {"a stray pre end tag", "</pre>a\nb", "a b"},
    });

    // Each name goes into the same frame: "div" gives "x<div class=c>y</div>z" and must show three
    // lines, so the start tag and the end tag each break the line, even with an attribute present.
    std::vector<Case> blocks;
    for (const char* name :
         {"address", "article",  "aside",      "blockquote", "dd",     "details", "div", "dl",
          "dt",      "fieldset", "figcaption", "figure",     "footer", "form",    "h1",  "h2",
          "h3",      "h4",       "h5",         "h6",         "header", "hr",      "li",  "main",
          "nav",     "ol",       "section",    "summary",    "table",  "tr",      "ul"})
        blocks.push_back({name, "x<"s + name + " class=c>y</" + name + ">z", "x\ny\nz"});
    expectShown(blocks);
}

// Decoding goes over the text once: "&amp;amp;" gives "&amp;" and not "&", and a decoded '<' opens
// no tag. The longest known name wins: "&notin;" is a name as a whole, while "&notit;" is none, so
// its legacy start "not" is decoded and "it;" stays. The number of twenty nines does not fit 64
// bits and must give the replacement character, not whatever it wraps to.
TEST(HtmlToText, DecodesCharacterReferences) {
    expectShown({
        {"the XML five", "&amp; &lt; &gt; &quot; &apos;", "& < > \" '"},
        {"named", "&eacute;&copy;&hellip;&Omega;", "\u00e9\u00a9\u2026\u03a9"},
        {"first, last and longest name of the table",
         "&AElig;&zwnj;&CounterClockwiseContourIntegral;", "\u00c6\u200c\u2233"},
        {"two code points", "&NotEqualTilde;", "\u2242\u0338"},
        {"legacy names need no ';'", "&amp &copy 2024 &eacutex", "& \u00a9 2024 \u00e9x"},
        {"the longest name wins", "&notin; &notit; &ampfoo;", "\u2209 \u00acit; &foo;"},
        {"other names need their ';'", "&hellip x", "&hellip x"},
        {"names are told apart by case", "&AMP; &Amp;", "& &Amp;"},
        {"numeric, with and without ';'", "&#65;&#x42;&#X43;&#0068;&#69 &#x1F600;",
         "ABCDE \U0001F600"},
        {"numeric to no character", "&#0;|&#xD800;|&#xDFFF;|&#x110000;|&#99999999999999999999;",
         "\ufffd|\ufffd|\ufffd|\ufffd|\ufffd"},
        {"128-159 as windows-1252", "&#128;&#150;&#x9f;", "\u20ac\u2013\u0178"},
        {"what starts no reference is text", "& &; &#; &#x; &#xg; &nosuch; a&b",
         "& &; &#; &#x; &#xg; &nosuch; a&b"},
        {"decoded text is not markup", "&lt;b&gt;not bold&lt;/b&gt; &amp;amp;",
         "<b>not bold</b> &amp;"},
        {"references in attributes are not read", "<a title=\"&lt;b&gt;\">t</a>", "t"},
    });
    // Unfolded: a no-break space gives a blank of its own.
    EXPECT_EQ(feed::htmlToText("1&nbsp;&nbsp;km\u00a0x"), "1  km x");
    // A code point that windows-1252 leaves unassigned stays as it is.
    EXPECT_EQ(feed::htmlToText("&#129;"), "\u0081");
}

// Markup without an end is not allowed to hide the rest of the text. A tag cut off at the end of
// the input is shown as written. An unclosed comment ends at the first '>' after it, and is plain
// text when there is none. A quote that never closes is given up and the tag ends at the first
// '>', but if another quote follows, the value runs up to it and takes the text between along. An
// unclosed script or style loses only its start tag, and what follows is read as markup.
TEST(HtmlToText, MalformedMarkupKeepsTheTextAfterIt) {
    expectShown({
        {"a '<' that starts nothing", "a < b, 1 <2 <= 3 <", "a < b, 1 <2 <= 3 <"},
        {"tag cut at the end", "text <b", "text <b"},
        {"end tag cut at the end", "text </b", "text </b"},
        {"'</' at the end", "a </", "a </"},
        {"attribute cut at the end", "text <a href=\"x", "text <a href=\"x"},
        {"doctype cut at the end", "<!DOCTYPE html", "<!DOCTYPE html"},
        {"comment never closed", "x <!-- note <b>after", "x after"},
        {"comment never closed, no '>'", "x <!-- note", "x <!-- note"},
        {"quote left open", "<a title=\"open>one <b>two</b> <i>three", "one two three"},
        {"a quote closes where the next one stands, as in a browser",
         "<a title=\"open>one <b x=\"y\">two", "two"},
        {"script never closed", "<script>alert(1)", "alert(1)"},
        {"style never closed", "<style>p {}<p>text", "p {}\ntext"},
        {"end tag of a script cut short", "<script>x</script", "x</script"},
        {"link element inside text", "see <link rel=x href=y>after", "see after"},
    });
}

// The old converter read files named in attributes; /dev/zero would never end.
TEST(HtmlToText, OpensNothingThatAttributesName) {
    // Only the table cell and the content of the object are text here; the style rule is hidden
    // and the other tags hold none.
    expectShown({
        {"table background", "<table background=\"/dev/zero\"><tr><td>cell</td></tr></table>",
         "cell"},
        {"style sheets, images, frames, objects",
         "<link rel=\"stylesheet\" href=\"/dev/zero\"><style>@import url(\"/dev/zero\");</style>"
         "<img src=\"file:///dev/zero\"><iframe src=\"/dev/zero\"></iframe>"
         "<object data=\"/dev/zero\">shown</object>",
         "shown"},
    });
}

// Inputs that would make a reader recurse per level, or search to the end again from every
// '<' (each case then takes seconds instead of milliseconds). Here they must come out right;
// bench/html_text_bench.cpp measures how the cost grows.
TEST(HtmlToText, DeepNestingAndRepeatedOpenings) {
    // Large enough that work growing with the square of the input, or one stack frame per level,
    // shows up.
    constexpr int levels = 30000;
    // In this input every '>' stands inside quotes, so each tag falls back to ending at its first
    // '>', leaving a quote and a blank as text. Folding drops the last blank, hence blanks between
    // the quotes but none after the last; `lone_tags` is joined the same way.
    std::string quotes;
    for (int k = 0; k < levels; ++k)
        quotes += k == 0 ? "\"" : " \"";
    std::string lone_tags;
    for (int k = 0; k < levels; ++k)
        lone_tags += k == 0 ? "<a" : " <a";
    expectShown({
        {"list items", repeated("<ul><li>", levels) + "inner" + repeated("</li></ul>", levels),
         "inner"},
        {"divs", repeated("<div>", levels) + "inner" + repeated("</div>", levels), "inner"},
        {"inline elements never closed", repeated("<b><i>", levels) + "inner", "inner"},
        {"pre", repeated("<pre>", levels) + "a\nb" + repeated("</pre>", levels), "a\nb"},
        {"scripts never closed", repeated("<script>", levels) + "inner", "inner"},
        {"comments never closed", repeated("<!--", levels) + "inner",
         repeated("<!--", levels) + "inner"},
        {"tags never closed", repeated("<a ", levels), lone_tags},
        {"'>' only in quotes", repeated("<a x=\">\" ", levels), quotes},
        {"references", repeated("&amp;&#x41;&notit;&", levels), repeated("&A\u00acit;&", levels)},
    });
}

// The beginning of a valid sequence that breaks off becomes one replacement character, however
// many bytes it has: e2 82 gives one. Bytes that cannot begin or continue a sequence each get
// their own: ed cannot be followed by a0, so ed a0 80 gives three.
TEST(HtmlToText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // Some literals are split because a hex escape takes in every hex digit after it: without the
    // split, the letter "b" would become part of the escape.
    expectShown({
        {"stray byte",
         "a\xff"
         "b",
         "a\ufffdb"},
        {"sequence broken off",
         "a\xe2\x82"
         "b",
         "a\ufffdb"},
        {"encoded surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
        {"overlong form", "\xc0\xaf", "\ufffd\ufffd"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
        {"cut at the end", "x\xf0\x9f\x98", "x\ufffd"},
        {"valid kept", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\u00e9 \U0001F600"},
    });
}

// Random inputs of the pieces the reader acts on: the result is always valid UTF-8, and the
// text after the last piece is always shown.
TEST(HtmlToText, AnyPiecesGiveValidUtf8AndKeepTheLastText) {
    // Some pieces are halves of characters, so neighbours can form a valid sequence or a broken
    // one: "\xc3" before "\xa9" makes one letter. The `s` suffix on "\0" keeps the zero byte,
    // which a plain literal would lose as its terminator.
    const std::vector<std::string> pieces = {
        "<",      ">",         "/",        "!",           "?",
        "-",      "=",         "\"",       "'",           " ",
        "\n",     "&",         "#",        "x",           ";",
        "amp",    "not",       "1",        "a",           "b",
        "<!--",   "-->",       "<![",      "]]>",         "<p>",
        "</p>",   "<pre>",     "</pre>",   "<script>",    "</script>",
        "<style", "</style >", "<br/>",    "<img src=\"", "<a href='",
        "&#",     "&#x",       "D800",     "110000",      "\0"s,
        "\x01",   "\xc3",      "\xa9",     "\xe2\x80",    "\xed\xa0\x80",
        "\xff",   "\xf4\x90",  "\xcc\x81", "\u00a0",      "&nbsp;",
        "&#150;"};
    // The standard fixes the output of mt19937 for a given seed, and the remainders below do not
    // depend on a library's distribution, so each round builds the same input on every platform.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 5000; ++round) {
        std::string html;
        const auto count = rng() % 32;
        for (std::uint32_t k = 0; k < count; ++k)
            html += pieces[rng() % pieces.size()];
        html += "Z";
        const std::string text = feed::htmlToText(html);
        // ASSERT stops at the first bad input and prints it escaped, ready to become a case of its
        // own.
        ASSERT_TRUE(isValidUtf8(text)) << ::testing::PrintToString(html);
        ASSERT_TRUE(text.ends_with("Z"))
            << ::testing::PrintToString(html) << " gave " << ::testing::PrintToString(text);
        // This gets the raw pieces, not the converted text, so broken bytes reach it too.
        ASSERT_TRUE(isValidUtf8(feed::limitCombiningMarks(html))) << ::testing::PrintToString(html);
    }
}

// A run counts the non-starters of the decomposed text, not the characters written. With 61
// accents the joiners come after the 30th and the 60th. A precomposed letter already brings one,
// so it keeps 29 further accents before the joiner.
TEST(LimitCombiningMarks, PutsAJoinerAfterEachThirtyNonStarters) {
    const std::string acute = "\u0301";     // class 230
    const std::string below = "\u0316";     // class 220
    // Each of these counts twice: 15 make exactly 30 and stay, while a 16th would make 32, so the
    // joiner goes before it and the mark is never split.
    const std::string dialytika = "\u0344"; // two non-starters in NFKD
    // A count that went by the class of the character itself would take this sign for a base and
    // start a new run at each one.
    const std::string tibetan = "\u0f73";   // class 0, but two non-starters in NFKD
    const std::string stem = "\U0001D167";  // class 1, past the BMP
    // U+034F has combining class 0, so it ends a run without being a visible character.
    const std::string joiner = "\u034f";
    const auto marks = [](const std::string& mark, int count) { return repeated(mark, count); };
    struct Limited {
        const char* name;
        std::string utf8;
        std::string limited;
    };
    const Limited cases[] = {
        {"30 marks are kept", "a" + marks(acute, 30), "a" + marks(acute, 30)},
        {"the 31st mark comes after a joiner", "a" + marks(acute, 31),
         "a" + marks(acute, 30) + joiner + acute},
        {"a joiner after each 30", "a" + marks(acute, 61),
         "a" + marks(acute, 30) + joiner + marks(acute, 30) + joiner + acute},
        {"marks of different classes count together", marks(acute, 20) + marks(below, 11),
         marks(acute, 20) + marks(below, 10) + joiner + below},
        {"marks without a base", marks(acute, 31), marks(acute, 30) + joiner + acute},
        {"each base starts a new run", "a" + marks(acute, 20) + "b" + marks(acute, 20),
         "a" + marks(acute, 20) + "b" + marks(acute, 20)},
        {"a precomposed letter counts its accent", "\u00e9" + marks(acute, 30),
         "\u00e9" + marks(acute, 29) + joiner + acute},
        {"a mark of two non-starters, 30 in all", "a" + marks(dialytika, 15),
         "a" + marks(dialytika, 15)},
        {"a mark of two non-starters, 32 in all", "a" + marks(dialytika, 16),
         "a" + marks(dialytika, 15) + joiner + dialytika},
        {"a vowel sign that decomposes to non-starters", "\u0f40" + marks(tibetan, 16),
         "\u0f40" + marks(tibetan, 15) + joiner + tibetan},
        {"marks past the BMP", "a" + marks(stem, 31), "a" + marks(stem, 30) + joiner + stem},
        {"a joiner already there", marks(acute, 30) + joiner + marks(acute, 30),
         marks(acute, 30) + joiner + marks(acute, 30)},
        {"text without long runs", "plain, \u65e5\u672c\u8a9e, \u00e9\u0301",
         "plain, \u65e5\u672c\u8a9e, \u00e9\u0301"},
        {"bytes that are not UTF-8", "a\xff\xcc", "a\ufffd\ufffd"},
        {"empty", "", ""},
    };
    for (const Limited& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string limited = feed::limitCombiningMarks(c.utf8);
        EXPECT_EQ(limited, c.limited);
        // The second pass must take the joiners put in by the first as ends of runs, or it would
        // add more.
        EXPECT_EQ(feed::limitCombiningMarks(limited), limited) << "limiting twice changes more";
    }
}

} // namespace
