// Atom 1.0 feeds as the window shows them: the feed's title, and per entry its
// title, alternate link and summary or content, read by namespace and type.
#include "feed/atom.h"
#include "feed/display_text.h"
#include "feed/presentation.h"

#include "support/decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Base for links that are still relative once the document's own bases are applied. Resolving
// drops the query and the last path segment, so "e.html" lands under /news/ while "/5" lands at
// the root of the host. Several expected links below depend on this value.
constexpr const char* feed_address = "http://feeds.example.org/news/atom.xml?id=4";

/// `entries` inside a feed in the Atom namespace, with its title "Feed".
std::string atom(const std::string& entries) {
    // The wrapper has no xml:base, so a relative address inside the entries falls back to the
    // feed's address unless an inner element sets a base. The closing tag is added here, so
    // callers pass complete elements; an empty string gives a feed without entries.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Feed</title>\n" +
           entries + "</feed>\n";
}

// The lists run in parallel: index i of each belongs to the same slot, and a slot with nothing to
// show holds an empty string. The struct is filled by position, here and in the cases, so the
// member order matters: titles, links and descriptions share one type, and a swap would still
// compile.
struct Shown {
    std::string heading;
    Texts titles;
    Texts links;
    Texts descriptions;
};

/// The first two slots are enough to tell each case.
Shown present(const std::string& text) {
    // A fresh state for each call, so no case sees what an earlier one left behind.
    feed::ScanState state{text, 0, {}};
    const feed::Presentation shown =
        feed::present(state, 2, test_support::testDecoder(), feed_address);
    return {shown.heading, shown.titles, shown.links, shown.descriptions};
}

// The name labels a failure. The lists in expected need exactly two elements, since present() asks
// for two slots and comparing vectors compares their lengths too.
struct Case {
    const char* name;
    std::string text;
    Shown expected;
};

// Rows set the text to be found beside text that resembles it: a title of another namespace, an
// entry inside a comment, a link of another relation. In the row on links the first entry has five
// candidates: rel "self", the capitalised Link and rel "ALTERNATE" are passed over, the link
// without rel is taken, and the later "alternate" no longer counts.
std::vector<Case> cases() {
    // The row on xml:base, traced: the feed's "/blog/" replaces the path of the feed's address,
    // the entry's "2024/" extends it to /blog/2024/, and "../a.html" steps back up to
    // /blog/a.html, with the escaped ampersand of the query decoded. In the second entry the base
    // on the link itself is absolute and replaces the outer ones.
    return {
        {"the brief example of the format's definition",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
         "  <title>Example Feed</title>\n  <link href=\"http://example.org/\"/>\n"
         "  <updated>2003-12-13T18:30:02Z</updated>\n"
         "  <author>\n    <name>John Doe</name>\n  </author>\n"
         "  <id>urn:uuid:60a76c80-d399-11d9-b93C-0003939e0af6</id>\n\n"
         "  <entry>\n    <title>Atom-Powered Robots Run Amok</title>\n"
         "    <link href=\"http://example.org/2003/12/13/atom03\"/>\n"
         "    <id>urn:uuid:1225c695-cfb8-4ebb-aaaa-80da344efa6a</id>\n"
         "    <updated>2003-12-13T18:30:02Z</updated>\n    <summary>Some text.</summary>\n"
         "  </entry>\n\n</feed>\n",
         {"Example Feed",
          {"Atom-Powered Robots Run Amok", ""},
          {"http://example.org/2003/12/13/atom03", ""},
          {"Some text.", ""}}},
        {"the extensive example: xhtml content, links of other relations, xml:base, xml:lang",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
         "  <title type=\"text\">dive into mark</title>\n"
         "  <subtitle type=\"html\">A &lt;em&gt;lot&lt;/em&gt; of effort\n"
         "    went into making this effortless</subtitle>\n"
         "  <link rel=\"alternate\" type=\"text/html\" hreflang=\"en\" "
         "href=\"http://example.org/\"/>\n"
         "  <link rel=\"self\" type=\"application/atom+xml\" "
         "href=\"http://example.org/feed.atom\"/>\n"
         "  <rights>Copyright (c) 2003, Mark Pilgrim</rights>\n"
         "  <entry>\n    <title>Atom draft-07 snapshot</title>\n"
         "    <link rel=\"enclosure\" type=\"audio/mpeg\" length=\"1337\"\n"
         "     href=\"http://example.org/audio/ph34r_my_podcast.mp3\"/>\n"
         "    <link rel=\"alternate\" type=\"text/html\"\n"
         "     href=\"http://example.org/2005/04/02/atom\"/>\n"
         "    <id>tag:example.org,2003:3.2397</id>\n"
         "    <author>\n      <name>Mark Pilgrim</name>\n    </author>\n"
         "    <content type=\"xhtml\" xml:lang=\"en\"\n     "
         "xml:base=\"http://diveintomark.org/\">\n"
         "      <div xmlns=\"http://www.w3.org/1999/xhtml\">\n"
         "        <p><i>[Update: The Atom draft is finished.]</i></p>\n"
         "      </div>\n    </content>\n  </entry>\n</feed>\n",
         {"dive into mark",
          {"Atom draft-07 snapshot", ""},
          {"http://example.org/2005/04/02/atom", ""},
          {"[Update: The Atom draft is finished.]", ""}}},
        {"relative links resolved through every xml:base in scope, then the feed's address",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"/blog/\">"
         "<title>Feed</title>"
         "<entry xml:base=\"2024/\"><title>A</title><link href=\"../a.html?x=1&amp;y=2\"/></entry>"
         "<entry><title>B</title><link xml:base=\"http://other.example/x/\" href=\"b\"/></entry>"
         "</feed>",
         {"Feed",
          {"A", "B"},
          {"http://feeds.example.org/blog/a.html?x=1&y=2", "http://other.example/x/b"},
          {"", ""}}},
        {"each type of text construct",
         atom("<entry><title type=\"text\">Fish &amp; &lt;b&gt;Chips&lt;/b&gt;</title>"
              "<summary type=\"html\">&lt;p&gt;Fresh &amp;amp; hot&lt;/p&gt;&lt;p&gt;Daily"
              "&lt;/p&gt;</summary></entry>"
              "<entry><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">A "
              "<b>bold</b> &amp; <i>brave</i>\n title</div></title>"
              "<summary type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p>One "
              "&lt;tag&gt;</p><p>Two</p></div></summary></entry>"),
         {"Feed",
          {"Fish & <b>Chips</b>", "A bold & brave title"},
          {"", ""},
          {"Fresh & hot\nDaily", "One <tag>\nTwo"}}},
        {"html in titles, escaped and in CDATA",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\">"
         "<title type=\"html\">News &lt;small&gt;daily&lt;/small&gt;</title>"
         "<entry><title type=\"html\"><![CDATA[<b>Big</b> &amp; <br>small]]></title></entry>"
         "<entry><title type=\"html\">&lt;p&gt;One&lt;/p&gt;&lt;p&gt;line&lt;/p&gt;</title>"
         "</entry></feed>",
         {"News daily", {"Big & small", "One line"}, {"", ""}, {"", ""}}},
        {"content when there is no summary, the summary when there is one",
         atom("<entry><title>A</title><content type=\"html\">&lt;p&gt;Body&lt;/p&gt;</content>"
              "</entry>"
              "<entry><title>B</title><content>Long body</content><summary>Short</summary>"
              "</entry>"),
         {"Feed", {"A", "B"}, {"", ""}, {"Body", "Short"}}},
        {"content elsewhere (src) or not text gives no description",
         atom("<entry><title>A</title><content type=\"text/html\" "
              "src=\"http://example.org/a.html\"/></entry>"
              "<entry><title>B</title><content type=\"image/png\">iVBORw0KGgo=</content>"
              "</entry>"),
         {"Feed", {"A", "B"}, {"", ""}, {"", ""}}},
        {"elements of other namespaces named title or link, and an entry's source",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" "
         "xmlns:media=\"http://search.yahoo.com/mrss/\" xmlns:yt=\"http://www.youtube.com/xml\">"
         "<media:title>Not the feed</media:title><title>Feed</title>"
         "<entry><source><title>Source feed</title><link href=\"http://source.example/\"/>"
         "</source><media:group><media:title>Media</media:title></media:group>"
         "<yt:link href=\"http://yt.example/\"/><link rel=\"alternate\" href=\"/real\"/>"
         "<title>Entry</title></entry>"
         "<entry><title xmlns=\"http://example.org/other\">Other</title>"
         "<x:title xmlns:x=\"http://www.w3.org/2005/Atom\">Prefixed</x:title></entry>"
         "</feed>",
         {"Feed", {"Entry", "Prefixed"}, {"http://feeds.example.org/real", ""}, {"", ""}}},
        {"a prefix for Atom, and the default namespace another one",
         "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\" xmlns=\"http://www.w3.org/1999/xhtml\">"
         "<title>XHTML title</title><a:title>Feed</a:title>"
         "<a:entry><a:title>One</a:title><a:link href=\"http://example.org/1\"/>"
         "<a:summary>S</a:summary></a:entry></a:feed>",
         {"Feed", {"One", ""}, {"http://example.org/1", ""}, {"S", ""}}},
        {"a feed in no namespace",
         "<feed><title>Plain</title><entry><title>E</title><link href=\"e.html\"/></entry>"
         "</feed>",
         {"Plain", {"E", ""}, {"http://feeds.example.org/news/e.html", ""}, {"", ""}}},
        {"links: no rel is alternate, the first alternate wins, names are case-sensitive",
         atom("<entry><title>A</title><link rel=\"self\" href=\"/self\"/>"
              "<Link href=\"/upper\"/><link rel=\"ALTERNATE\" href=\"/shouted\"/>"
              "<link href=\"/first\"/><link rel=\"alternate\" href=\"/second\"/></entry>"
              "<entry><title>B</title><link rel=\"http://www.iana.org/assignments/relation/"
              "alternate\" href=\"/iana\"/></entry>"),
         {"Feed",
          {"A", "B"},
          {"http://feeds.example.org/first", "http://feeds.example.org/iana"},
          {"", ""}}},
        {"a feed with no entries", atom(""), {"Feed", {"", ""}, {"", ""}, {"", ""}}},
        {"comments, CDATA and processing instructions hide what they hold",
         atom("<!-- <entry><title>Commented</title></entry> -->"
              "<entry><title><![CDATA[</title><b>]]> kept</title><?pi <title>x</title>?>"
              "<summary>S</summary></entry>"),
         {"Feed", {"</title><b> kept", ""}, {"", ""}, {"S", ""}}},
    };
}

// The parts are compared one by one, so a failure names the part that differs, and EXPECT lets the
// later parts and cases still run.
TEST(AtomFeeds, ShowTheirTitleAndTheirFirstEntries) {
    // The vector returned by cases() lives until the loop ends, which keeps the reference c valid.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Shown shown = present(c.text);
        EXPECT_EQ(shown.heading, c.expected.heading);
        EXPECT_EQ(shown.titles, c.expected.titles);
        EXPECT_EQ(shown.links, c.expected.links);
        EXPECT_EQ(shown.descriptions, c.expected.descriptions);
    }
}

// Five slots are filled from the first five entries; the rest are never read.
TEST(AtomFeeds, FillTheSlotsInDocumentOrder) {
    std::string entries;
    // Seven entries for five slots. The number goes into title, link and summary alike, so a part
    // taken from the wrong entry shows at once.
    for (int entry = 1; entry <= 7; ++entry)
        entries += "<entry><title>T" + std::to_string(entry) + "</title><link href=\"/" +
                   std::to_string(entry) + "\"/><summary>S" + std::to_string(entry) +
                   "</summary></entry>";
    // The third value is a marker for the last check; an empty one could not tell an untouched
    // state from a cleared one.
    feed::ScanState state{atom(entries), 0, "stale"};
    const feed::Presentation shown =
        feed::present(state, 5, test_support::testDecoder(), feed_address);
    EXPECT_EQ(shown.titles, (Texts{"T1", "T2", "T3", "T4", "T5"}));
    EXPECT_EQ(shown.descriptions, (Texts{"S1", "S2", "S3", "S4", "S5"}));
    EXPECT_EQ(shown.links.back(), "http://feeds.example.org/5");
    // The RSS scan's state is not used for an Atom feed.
    EXPECT_EQ(state.tag_value, "stale");
}

// The texts are decoded in the declaration's encoding, as an RSS feed's are.
TEST(AtomFeeds, AreDecodedInTheirDeclaredEncoding) {
    // 0xE9 and 0xE0 are single ISO-8859-1 letters; read as UTF-8 they would be lead bytes without
    // their continuation and come out as U+FFFD. Each escape is followed by a character that is no
    // hexadecimal digit, since the escape would otherwise take it in.
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                             "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Caf\xE9</title>"
                             "<entry><title>D\xE9j\xE0</title></entry></feed>";
    const Shown shown = present(text);
    EXPECT_EQ(shown.heading, "Caf\u00e9");
    EXPECT_EQ(shown.titles, (Texts{"D\u00e9j\u00e0", ""}));
}

// Deep nesting and many namespace declarations cost no more than their bytes: the reading of
// each element does not depend on how many are open or declared.
TEST(AtomFeeds, DeepNestingBeforeTheEntriesIsPassedOver) {
    // Start and end tag come to 27 bytes a level, about 5.4 million in all. A reader that recursed
    // for each level could exhaust the stack, and one that searched all open declarations for each
    // element would do work growing with the square of the depth.
    std::string deep;
    for (int level = 0; level < 200'000; ++level)
        deep += "<x:e xmlns:x=\"urn:x\">";
    // The end tags balance the start tags exactly; one too few would leave the entry below inside
    // the foreign element instead of directly in the feed.
    for (int level = 0; level < 200'000; ++level)
        deep += "</x:e>";
    // The foreign element has no prefix and so lies in the Atom namespace: its namespace alone is
    // no ground for passing it over.
    const Shown shown = present(atom("<foreign>" + deep +
                                     "</foreign><entry><title>After</title>"
                                     "</entry>"));
    EXPECT_EQ(shown.titles, (Texts{"After", ""}));
}

// A long title is cut as an RSS title is.
TEST(AtomFeeds, LongTextsAreCutForTheLabels) {
    // Over the limit on raw bytes as well as the limit on characters, so both apply to one text.
    const std::string long_title(feed::max_label_bytes + 10, 'a');
    const Shown shown = present(atom("<entry><title>" + long_title + "</title></entry>"));
    // The character limit decides what is left. The text ends in a single ellipsis, which comes on
    // top of the limit and is not counted in it.
    EXPECT_EQ(shown.titles[0], std::string(feed::max_label_clusters, 'a') + "\u2026");
}

// The sample feed that the demo server can serve shows what its reader would see.
TEST(AtomFeeds, TheSampleFeedShowsItsFiveEntries) {
    // The path climbs two levels from the fixtures directory to reach the tools. Binary mode hands
    // over the bytes as stored, with no conversion of line ends.
    std::ifstream in(std::string(RSS_FIXTURES_DIR) + "/../../tools/feeds/wendry_atom.xml",
                     std::ios::binary);
    // A missing file stops the test here; reading on would give an empty document and a list of
    // misleading mismatches.
    ASSERT_TRUE(in);
    // The inner braces build the text from two iterators, the second being the end marker.
    // istreambuf_iterator passes on each character as it is, whereas istream_iterator would skip
    // white space and run words together.
    feed::ScanState state{
        {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, 0, {}};
    const feed::Presentation shown = feed::present(state, 5, test_support::testDecoder(),
                                                   "http://127.0.0.1:18765/feed.php?id=4");
    EXPECT_EQ(shown.heading, "Wendry Works: the workshop's news");
    EXPECT_EQ(
        shown.titles,
        (Texts{"Spring open days: 26 and 27 April", "New course: natural dyes from the hedgerow",
               "Caf\u00e9 in the mill yard opens on Sundays", "The water wheel turns again",
               "Throw & glaze: evening pottery, term 3"}));
    EXPECT_EQ(shown.links, (Texts{"http://www.wendryworks.example/news.php?id=118&from=atom",
                                  "http://www.wendryworks.example/courses/dye.php?term=summer",
                                  "http://www.wendryworks.example/news.php?id=116",
                                  "http://www.wendryworks.example/news.php?id=115",
                                  "http://www.wendryworks.example/courses/pottery.php?term=3"}));
    EXPECT_EQ(shown.descriptions,
              (Texts{"All four workshops open their doors from ten till four. Watch the big loom "
                     "at work, try the pole lathe and take home a bowl you threw yourself.",
                     "Six Saturday mornings with Maren Holtby: woad, weld and madder.\nPlaces: 8. "
                     "Fee: \u00a395, materials included.",
                     "From 6 April the caf\u00e9 serves soup, bread from the bakehouse and cake, "
                     "10 till 4.",
                     "After two winters of repairs the wheel drives the line shaft once more.",
                     "Ten Tuesday evenings at the wheel, glazes and firing included."}));
}

// A prefix for Atom with XHTML as the default namespace, read from a fixture file.
TEST(AtomFeeds, APrefixedFeedReadsItsOwnElementsOnly) {
    std::ifstream in(std::string(RSS_FIXTURES_DIR) + "/feeds/atom_prefixed.xml", std::ios::binary);
    ASSERT_TRUE(in);
    feed::ScanState state{
        {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, 0, {}};
    // No feed address is passed, so the hosts of the two links expected come from the fixture and
    // not from this call.
    const feed::Presentation shown = feed::present(state, 4, test_support::testDecoder());
    EXPECT_EQ(shown.heading, "News & notes");
    // A title alone is enough to fill a slot: the third has neither link nor description.
    EXPECT_EQ(shown.titles, (Texts{"Fish & chips", "Only content", "Content elsewhere", ""}));
    EXPECT_EQ(shown.links, (Texts{"http://news.example.org/2025/04/fish.html",
                                  "http://elsewhere.example/x", "", ""}));
    EXPECT_EQ(shown.descriptions, (Texts{"Fresh\ndaily", "Plain text\ncontent", "", ""}));
}

} // namespace
