/*
 * Runs the feed scan over fixture files and strings built here, and compares the heading, titles,
 * links and descriptions it would display. Each test fills a scan state with the feed text, a
 * position and a tag value, passes it to `present` with a slot count and a decoder, then checks
 * the returned lists or what the call left in the state. The scan only moves forward: each slot
 * takes the next title, then the next link after it, then the next description after that. Slots
 * that cannot be filled hold empty strings.
 */
#include "feed/presentation.h"

#include "support/decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Binary mode keeps the bytes as stored, which the fixtures in other encodings depend on. A
// missing file is recorded as a failure, but the test goes on with an empty text, since ASSERT
// cannot be used in a function that returns a value.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(RSS_FIXTURES_DIR) + "/feeds/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "fixture " << name << " missing";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string link(int item) {
    return "http://www.wendryworks.example/item/" + std::to_string(item);
}

// Entries at the same index belong to one slot. Each list needs as many entries as there are
// slots, with "" for the unfilled ones.
struct Expected {
    std::string heading;
    Texts titles;
    Texts links;
    Texts descriptions;
};

void expectShown(const feed::Presentation& shown, const Expected& expected) {
    EXPECT_EQ(shown.heading, expected.heading);
    EXPECT_EQ(shown.titles, expected.titles);
    EXPECT_EQ(shown.links, expected.links);
    EXPECT_EQ(shown.descriptions, expected.descriptions);
}

// The document-order scan over the common shapes of a feed, five slots each.
TEST(Present, FixtureFeedsShowWhatTheirReaderWouldSee) {
    struct Case {
        const char* fixture;
        Expected expected;
    };
    // A slot that borrows from the next item uses that item up: in missing_link.xml the second
    // slot ends behind the third description, so the next title found is "Fourth", and only three
    // of the five slots fill.
    const Case cases[] = {
        {"ordinary.xml",
         {"News",
          {"First", "Second", "Third", "Fourth", "Fifth"},
          {link(1), link(2), link(3), link(4), link(5)},
          {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}}},
        // The items follow the channel title: the channel itself is not shown as an item.
        {"no_image.xml",
         {"News",
          {"First", "Second", "Third", "Fourth", "Fifth"},
          {link(1), link(2), link(3), link(4), link(5)},
          {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}}},
        // The slots after the last item stay empty instead of repeating earlier values.
        {"few_items.xml",
         {"News",
          {"First", "Second", "", "", ""},
          {link(1), link(2), "", "", ""},
          {"Alpha", "Beta", "", "", ""}}},
        // The second item has no link: it takes the third item's link and description.
        {"missing_link.xml",
         {"News",
          {"First", "Second", "Fourth", "", ""},
          {link(1), link(3), link(4), "", ""},
          {"Alpha", "Gamma", "Delta", "", ""}}},
        // The second item's link stands before its title, so the scan passes over it.
        {"link_before_title.xml",
         {"News",
          {"First", "Second", "Fourth", "", ""},
          {link(1), link(3), link(4), "", ""},
          {"Alpha", "Gamma", "Delta", "", ""}}},
        {"entities_cdata_html.xml",
         {"Caf\u00e9 & Bar",
          {"Fish & Chips \u2013 \"daily\"", "Tom & Jerry <3", "Folded title", "", ""},
          {"http://www.wendryworks.example/search?q=fish&page=2",
           "http://www.wendryworks.example/tom?a=1&b=2", "http://www.wendryworks.example/folded",
           "", ""},
          {"Fresh today.\nSecond paragraph", "Escaped HTML & more", "Plain text, folded.", "",
           ""}}},
        {"latin1.xml",
         {"Nouvelles d\u00e9j\u00e0",
          {"Caf\u00e9", "", "", "", ""},
          {link(1), "", "", "", ""},
          {"R\u00e9sum\u00e9 \u00bd \u20ac", "", "", "", ""}}},
        {"windows1252.xml",
         {"Caf\u00e9 News",
          {"\u201cQuoted\u201d", "", "", "", ""},
          {link(1), "", "", "", ""},
          {"Costs \u20ac5 \u2013 cheap", "", "", "", ""}}},
        {"invalid_utf8.xml",
         {"News",
          {"Bad \ufffd byte", "Good", "", "", ""},
          {link(1), link(2), "", "", ""},
          {"Cut \ufffd( here", "Fine", "", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // `present` writes to the state, so each case starts with a new one.
        feed::ScanState state{readFixture(c.fixture), 0, {}};
        expectShown(feed::present(state, 5, test_support::testDecoder()), c.expected);
    }
}

TEST(Present, LeavesTheRawTextAndTheScanStateAsTheScanLeftThem) {
    const std::string text = readFixture("entities_cdata_html.xml");
    // Neither the odd position nor "stale" may survive the call, as the checks below show.
    feed::ScanState state{text, 1234, "stale"};
    feed::present(state, 5, test_support::testDecoder());
    EXPECT_EQ(state.feed_text, text);
    // The fourth title search found no close tag; the last completed search keeps its raw value.
    EXPECT_EQ(state.search_pos, -1);
    // The state holds the value as it stands in the feed, with its line break and indent; only the
    // returned lists hold the decoded and folded form.
    EXPECT_EQ(state.tag_value, "Plain text,\n      folded.");

    feed::ScanState ordinary{readFixture("ordinary.xml"), 0, {}};
    feed::present(ordinary, 5, test_support::testDecoder());
    EXPECT_EQ(ordinary.tag_value, "Epsilon");
    // The find gives the start of "Epsilon" and 7 is its length, so the position left behind is
    // that of the '<' of the closing tag.
    EXPECT_EQ(ordinary.search_pos,
              static_cast<std::int64_t>(ordinary.feed_text.find("Epsilon</description>") + 7));
}

TEST(Present, FeedsWithoutTagsShowNothing) {
    for (const std::string text :
         {"", "not a feed at all", "</title></link></description>", "<title>open only"}) {
        SCOPED_TRACE(text);
        feed::ScanState state{text, 0, "stale"};
        expectShown(feed::present(state, 5, test_support::testDecoder()), {"", Texts(5), Texts(5), Texts(5)});
        // The tag value changes only when a search finds both its tags, and here none does, not
        // even for the title that is opened and never closed.
        EXPECT_EQ(state.tag_value, "stale");
    }
}

TEST(Present, ReachesItemsFarIntoALongFeed) {
    // Each item carries a long body that the scan passes over, as full-text feeds do.
    std::string text = "<rss><channel><title>Long</title><image><title>Logo</title></image>";
    // Six items for five slots: the last must not show, and neither must the title of the image.
    for (int item = 1; item <= 6; ++item) {
        text += "<item><title>T" + std::to_string(item) + "</title><link>" + link(item) +
                "</link><description>D" + std::to_string(item) + "</description><body>" +
                std::string(12'000, 'x') + "</body></item>";
    }
    text += "</channel></rss>";
    // Four bodies of 12,000 characters stand before the fifth title, which puts it past 48,000;
    // this fails if the feed built above becomes too short to test a long scan.
    ASSERT_GT(text.find("<title>T5</title>"), 40'000u);

    feed::ScanState state{text, 0, {}};
    expectShown(feed::present(state, 5, test_support::testDecoder()), {"Long",
                                          {"T1", "T2", "T3", "T4", "T5"},
                                          {link(1), link(2), link(3), link(4), link(5)},
                                          {"D1", "D2", "D3", "D4", "D5"}});
}

TEST(Present, SlotCountSetsTheNumberOfEntries) {
    struct Case {
        int slots;
        std::size_t entries;
    };
    // Zero and negative counts give empty lists but still a heading; 11 is more than the feed has
    // items, and the lists are padded to that length.
    for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{2, 2}, Case{11, 11}}) {
        SCOPED_TRACE(c.slots);
        feed::ScanState state{readFixture("ordinary.xml"), 0, {}};
        const feed::Presentation shown = feed::present(state, c.slots, test_support::testDecoder());
        EXPECT_EQ(shown.heading, "News");
        EXPECT_EQ(shown.titles.size(), c.entries);
        EXPECT_EQ(shown.links.size(), c.entries);
        EXPECT_EQ(shown.descriptions.size(), c.entries);
    }
    feed::ScanState state{readFixture("ordinary.xml"), 0, {}};
    // The fixture has a sixth item that the five-slot tests never reach; the seventh slot finds no
    // title.
    EXPECT_EQ(feed::present(state, 7, test_support::testDecoder()).titles,
              (Texts{"First", "Second", "Third", "Fourth", "Fifth", "Sixth", ""}));
}

} // namespace
