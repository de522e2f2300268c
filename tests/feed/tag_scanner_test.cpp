#include "feed/tag_scanner.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::ErrorKind;

/// Runs one search and gives the kind it failed with, or nothing when it completed.
std::optional<ErrorKind> search(feed::ScanState& state, std::string_view open,
                                std::string_view close) {
    try {
        feed::SearchTag(state, open, close);
        return std::nullopt;
    } catch (const platform::Error& error) {
        return error.kind();
    }
}

// Channel title, image block, one item: the calls of the presentation step, one per row.
TEST(SearchTag, WorkedExampleRunsRowByRow) {
    feed::ScanState state;
    state.feed_text = "<title>News</title><image><title>Logo</title></image><title>First</title>"
                      "<link>one</link><description>Alpha</description>";
    ASSERT_EQ(state.feed_text.size(), 121u);

    struct Row {
        std::string_view open; // empty: the presentation step's own +1 of the cursor
        std::string_view close;
        std::int64_t before;
        std::int64_t after;
        std::string value_after;
        std::optional<ErrorKind> error;
    };
    const Row rows[] = {
        {"<title>", "</title>", 0, 11, "News", {}},
        {"<image>", "</image>", 11, 45, "<title>Logo</title>", {}},
        {"", "", 45, 46, "<title>Logo</title>", {}},
        {"<title>", "</title>", 46, 65, "First", {}},
        {"<link>", "</link>", 65, 82, "one", {}},
        {"<description>", "</description>", 82, 107, "Alpha", {}},
        {"<title>", "</title>", 107, -1, "Alpha", ErrorKind::InvalidArgument},
        {"<link>", "</link>", -1, 0, "Alpha", ErrorKind::InvalidArgument},
        {"<description>", "</description>", 0, 107, "Alpha", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.open << " from cursor " << row.before);
        ASSERT_EQ(state.search_pos, row.before);
        if (row.open.empty()) {
            state.search_pos += 1;
        } else {
            EXPECT_EQ(search(state, row.open, row.close), row.error);
        }
        EXPECT_EQ(state.search_pos, row.after);
        EXPECT_EQ(state.tag_value, row.value_after);
    }
}

// What a failed search leaves behind; the value of the search before it always stays.
TEST(SearchTag, FailuresLeaveTheCursorWhereTheyStoppedAndTheValueAsItWas) {
    constexpr auto max_length = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::string text;
        std::int64_t before;
        ErrorKind error;
        std::int64_t after;
    };
    const Case cases[] = {
        {"cursor at its maximum", "<title>A</title>", max_length, ErrorKind::Overflow, max_length},
        {"cursor -1, so the start is 0", "<title>A</title>", -1, ErrorKind::InvalidArgument, 0},
        {"start further below 1", "<title>A</title>", -5, ErrorKind::InvalidArgument, -4},
        {"close tag missing", "<title>A", 0, ErrorKind::InvalidArgument, -1},
        {"close tag only before the cursor", "<title>A</title>", 9, ErrorKind::InvalidArgument, -1},
        {"start beyond the end", "<title>A</title>", 16, ErrorKind::InvalidArgument, -1},
        {"close tag before the open tag", "a</title><title>b</title>", 0,
         ErrorKind::InvalidArgument, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed::ScanState state{c.text, c.before, "previous"};
        EXPECT_EQ(search(state, "<title>", "</title>"), c.error);
        EXPECT_EQ(state.search_pos, c.after);
        EXPECT_EQ(state.tag_value, "previous");
    }
}

// Completed searches at the edges: the exact bytes between the tags, and where the cursor ends.
TEST(SearchTag, EdgeCasesThatComplete) {
    struct Case {
        const char* name;
        std::string text;
        std::string_view open;
        std::string_view close;
        std::string value;
        std::int64_t after;
    };
    const Case cases[] = {
        {"adjacent tags give empty text, cursor on the open tag's end", "ab<link></link>", "<link>",
         "</link>", "", 8},
        {"other letter case is passed over", "<TITLE>A</TITLE><title>B</title>", "<title>",
         "</title>", "B", 24},
        {"an open tag with attributes is not found: the long value", "<title lang=\"en\">A</title>",
         "<title>", "</title>", " lang=\"en\">A", 18},
        {"missing open tag: the value starts at position len(tag_open)",
         "<item><title>T</title>x</link>", "<link>", "</link>", "><title>T</title>x", 23},
        {"markup, CDATA and entities stay in the value",
         "<description><![CDATA[<p>a &amp; b</p>]]></description>", "<description>",
         "</description>", "<![CDATA[<p>a &amp; b</p>]]>", 41},
        {"white space is not trimmed", "<title> \n T \n</title>", "<title>", "</title>", " \n T \n",
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed::ScanState state{c.text, 0, "previous"};
        ASSERT_EQ(search(state, c.open, c.close), std::nullopt);
        EXPECT_EQ(state.tag_value, c.value);
        EXPECT_EQ(state.search_pos, c.after);
    }
}

// The next search starts on the close tag just passed, and the close tag is looked for from
// the start: the same tag again finds that close tag first and fails without moving on.
TEST(SearchTag, RepeatingTheSameTagFailsOnTheCloseTagJustPassed) {
    feed::ScanState state{"<title>A</title><title>B</title>", 0, {}};
    ASSERT_EQ(search(state, "<title>", "</title>"), std::nullopt);
    ASSERT_EQ(state.search_pos, 8);
    EXPECT_EQ(search(state, "<title>", "</title>"), ErrorKind::InvalidArgument);
    EXPECT_EQ(state.search_pos, 8);
    EXPECT_EQ(state.tag_value, "A");
}

TEST(SearchTag, EmptyTextAlternatesBetweenMinusOneAndZero) {
    feed::ScanState state;
    const std::int64_t expected[] = {-1, 0, -1, 0};
    for (const std::int64_t after : expected) {
        EXPECT_EQ(search(state, "<title>", "</title>"), ErrorKind::InvalidArgument);
        EXPECT_EQ(state.search_pos, after);
        EXPECT_EQ(state.tag_value, "");
    }
}

// A 16-bit cursor (signed or not) could reach none of these values.
TEST(SearchTag, ReachesValuesFarBeyondSixteenBitPositions) {
    struct Piece {
        std::string_view open;
        std::string_view close;
        std::string value;
    };
    const Piece pieces[] = {{"<title>", "</title>", "near"},
                            {"<link>", "</link>", "middle"},
                            {"<description>", "</description>", "far"}};
    feed::ScanState state;
    for (const Piece& piece : pieces) {
        state.feed_text += std::string(40'000, 'x');
        state.feed_text += std::string(piece.open) + piece.value + std::string(piece.close);
    }
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.value);
        ASSERT_EQ(search(state, piece.open, piece.close), std::nullopt);
        EXPECT_EQ(state.tag_value, piece.value);
        const auto close = state.feed_text.find(piece.close);
        EXPECT_EQ(state.search_pos, static_cast<std::int64_t>(close));
    }
    EXPECT_GT(state.search_pos, 120'000);
    EXPECT_EQ(search(state, "<title>", "</title>"), ErrorKind::InvalidArgument);
    EXPECT_EQ(state.search_pos, -1);
    EXPECT_EQ(state.tag_value, "far");
}

/// The outcome of one search: the error it failed with (or none), the cursor and the value.
struct Outcome {
    std::optional<ErrorKind> error;
    std::int64_t cursor;
    std::string value;
    bool operator==(const Outcome&) const = default;
};

/// The search written as two independent finds from the cursor, each over the rest of the
/// text: the plainest statement of what SearchTag finds, however it finds it.
Outcome searchModel(const std::string& text, std::int64_t cursor, std::string_view open,
                    std::string_view close, const std::string& value) {
    const std::int64_t start = cursor + 1;
    if (start < 1)
        return {ErrorKind::InvalidArgument, start, value};
    const auto find = [&](std::string_view tag) -> std::int64_t {
        if (start > static_cast<std::int64_t>(text.size()))
            return 0;
        const auto at = text.find(tag, static_cast<std::size_t>(start - 1));
        return at == std::string::npos ? 0 : static_cast<std::int64_t>(at) + 1;
    };
    const std::int64_t open_end = find(open) + static_cast<std::int64_t>(open.size()) - 1;
    const std::int64_t close_at = find(close) - 1;
    if (close_at < 0)
        return {ErrorKind::InvalidArgument, -1, value};
    if (close_at < open_end)
        return {ErrorKind::InvalidArgument, close_at, value};
    return {std::nullopt, close_at,
            text.substr(static_cast<std::size_t>(open_end),
                        static_cast<std::size_t>(close_at - open_end))};
}

// Texts built from tag pieces, so that open and close tags come in every order, overlap the
// cursor or each other, are missing, or stand only before or after each other; every cursor
// is tried.
TEST(SearchTag, FindsWhatTwoSearchesOverTheWholeRestFind) {
    const std::vector<std::string> pieces = {"<a>", "</a>", "<ab>", "</ab>", "x",
                                             "<",   "</",   "a>",   "<a",    "<a></a>"};
    const std::pair<std::string_view, std::string_view> tags[] = {
        {"<a>", "</a>"}, {"<ab>", "</ab>"}, {"<a>", "</ab>"},
        {"a>", "<"},     {"a></", "</"},    {"x<", "<"}};
    std::mt19937 random(20261219);
    int completed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 9);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        for (const auto& [open, close] : tags) {
            for (std::int64_t cursor = -2; cursor <= static_cast<std::int64_t>(text.size()) + 1;
                 ++cursor) {
                SCOPED_TRACE(::testing::Message()
                             << text << " " << open << close << " from " << cursor);
                feed::ScanState state{text, cursor, "previous"};
                Outcome got{search(state, open, close), state.search_pos, state.tag_value};
                const Outcome expected = searchModel(text, cursor, open, close, "previous");
                ASSERT_EQ(got, expected);
                completed += got.error ? 0 : 1;
            }
        }
    }
    // The texts must give both outcomes often, or the comparison shows little.
    EXPECT_GT(completed, 500);
}

} // namespace
