/*
 * Sends requests and outcomes through the text forms that pass between the download helper and its
 * caller, and checks that both parsers refuse malformed input. A request becomes a list of strings
 * in helper::arguments and comes back through parseArguments; an outcome becomes one text in
 * formatOutcome and comes back through parseOutcome. The refused requests are made from a valid
 * argument list by leaving out, changing or adding arguments, apart from the empty list.
 * Everything runs in the test's own process, without a download.
 */
#include "platform/fetch_feed/download_helper_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace helper = platform::download_helper;
using platform::DownloadFailure;
using platform::DownloadOutcome;

std::optional<helper::Request> parsed(const std::vector<std::string>& arguments) {
    // The views point into the caller's strings. CarryTheWholeRequest passes a temporary list and
    // compares the result after that list is gone, so a Request may not keep views into its
    // arguments.
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return helper::parseArguments(views);
}

helper::Request sampleRequest() {
    helper::Request request;
    request.user_agent = "WendryWorks/1.00 (Wendry Works)";
    request.limits.connect_timeout = std::chrono::seconds(2);
    request.limits.low_speed_bytes_per_second = 7;
    request.limits.low_speed_time = std::chrono::seconds(3);
    request.limits.total_timeout = std::chrono::seconds(11);
    // 5 << 32 is 21474836480, whose low 32 bits are all zero: a limit cut to 32 bits on the way
    // would arrive as 0 and fail the comparison.
    request.limits.max_body_bytes = std::int64_t{5} << 32;
    // Zero is a value like any other and must arrive as zero, not be taken for a limit that is
    // missing.
    request.limits.max_redirects = 0;
    // The URL holds equals signs and a double dash, which mean something in options but must be
    // left alone here.
    request.url = "http://127.0.0.1:8791/feed.php?id=4&x=--y";
    // A path is bytes, not text: it must arrive as it was given.
    request.copy = std::filesystem::path(std::string("/home/caf\xe9/--/feed.xml"));
    return request;
}

// Compares field by field with EXPECT, so that one run reports every field that differs. A field
// added to Request needs a line here, or its loss on the way goes unnoticed.
void expectSame(const helper::Request& got, const helper::Request& sent) {
    EXPECT_EQ(got.user_agent, sent.user_agent);
    EXPECT_EQ(got.limits.connect_timeout, sent.limits.connect_timeout);
    EXPECT_EQ(got.limits.low_speed_bytes_per_second, sent.limits.low_speed_bytes_per_second);
    EXPECT_EQ(got.limits.low_speed_time, sent.limits.low_speed_time);
    EXPECT_EQ(got.limits.total_timeout, sent.limits.total_timeout);
    EXPECT_EQ(got.limits.max_body_bytes, sent.limits.max_body_bytes);
    EXPECT_EQ(got.limits.max_redirects, sent.limits.max_redirects);
    EXPECT_EQ(got.limits.ca_file, sent.limits.ca_file);
    EXPECT_EQ(got.url, sent.url);
    // Compares the stored bytes. Comparing the paths themselves goes element by element and would
    // take "a//b" and "a/b" for equal.
    EXPECT_EQ(got.copy.native(), sent.copy.native());
}

TEST(HelperArguments, CarryTheWholeRequest) {
    helper::Request plain = sampleRequest();
    helper::Request trusting = sampleRequest();
    // The space and the equals sign belong to the file name, so the value has to run from the
    // option's first equals sign to the end of the argument.
    trusting.limits.ca_file = "/tmp/test ca=1.pem";
    for (const helper::Request& sent : {plain, trusting}) {
        SCOPED_TRACE(sent.limits.ca_file);
        const auto got = parsed(helper::arguments(sent));
        ASSERT_TRUE(got.has_value());
        expectSame(*got, sent);
    }
}

TEST(HelperArguments, AnythingElseIsRefused) {
    const std::vector<std::string> good = helper::arguments(sampleRequest());
    auto without = [&](std::string_view prefix) {
        std::vector<std::string> result;
        for (const std::string& argument : good)
            if (!argument.starts_with(prefix))
                result.push_back(argument);
        return result;
    };
    // Swaps the whole argument. The equals sign at the end of a prefix keeps the match to one
    // option, even where names begin alike, as the two low-speed limits do.
    auto replaced = [&](std::string_view prefix, const std::string& by) {
        std::vector<std::string> result = good;
        for (std::string& argument : result)
            if (argument.starts_with(prefix))
                argument = by;
        return result;
    };
    std::vector<std::string> twice = good;
    // The valid list already carries --max-redirects=0. Put in front, the second one stands among
    // the options, so the refusal is for the repetition and neither value may quietly win.
    twice.insert(twice.begin(), "--max-redirects=9");
    std::vector<std::string> unknown = good;
    unknown.insert(unknown.begin(), "--proxy=http://elsewhere/");
    std::vector<std::string> extra = good;
    extra.push_back("/tmp/other.xml");
    std::vector<std::string> no_copy = good;
    no_copy.pop_back();

    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"nothing", {}},
        {"no user agent", without("--user-agent=")},
        {"no time limit", without("--total-timeout=")},
        {"a limit twice", twice},
        {"an unknown option", unknown},
        {"a negative limit", replaced("--max-body-bytes=", "--max-body-bytes=-1")},
        {"a limit that is no number", replaced("--connect-timeout=", "--connect-timeout=15s")},
        {"an empty limit", replaced("--low-speed-time=", "--low-speed-time=")},
        {"an option without a value", replaced("--max-redirects=", "--max-redirects")},
        {"no end of the options", without("--")},
        {"three places", extra},
        {"no copy", no_copy},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_FALSE(parsed(each.arguments).has_value());
    }
}

DownloadOutcome outcome(bool ok, DownloadFailure failure, bool not_modified, std::string reason) {
    DownloadOutcome result;
    result.ok = ok;
    result.failure = failure;
    result.not_modified = not_modified;
    result.reason = std::move(reason);
    return result;
}

TEST(HelperOutcome, EveryOutcomeArrivesAsItWasWritten) {
    // The fourth reason has a line break in its middle and another at its end. Both must survive,
    // so the reason is all that follows the first line break, untrimmed.
    const DownloadOutcome sent[] = {
        outcome(true, DownloadFailure::None, false, ""),
        outcome(true, DownloadFailure::None, true, ""),
        outcome(false, DownloadFailure::HostNotFound, false, "curl: Could not resolve host: x"),
        outcome(false, DownloadFailure::CannotReplace, false,
                "the copy /tmp/a\nb/feed.xml could not be replaced: Is a directory\n"),
        outcome(false, DownloadFailure::HttpStatus, false, "HTTP status 404"),
    };
    for (const DownloadOutcome& each : sent) {
        SCOPED_TRACE(each.reason);
        const auto got = helper::parseOutcome(helper::formatOutcome(each));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->ok, each.ok);
        EXPECT_EQ(got->failure, each.failure);
        EXPECT_EQ(got->not_modified, each.not_modified);
        EXPECT_EQ(got->reason, each.reason);
    }
}

TEST(HelperOutcome, OnlyAConsistentOutcomeIsTaken) {
    // The text is ok, failure and not_modified with single spaces between them, a line break, then
    // the reason. Success needs failure 0 and no reason; failure needs a known kind, a reason and
    // not_modified 0. So "1 0 0" fails for want of the line break alone.
    const struct {
        const char* name;
        std::string_view text;
    } cases[] = {
        {"nothing", ""},
        {"no end of line", "1 0 0"},
        {"an unknown failure", "0 13 0\nwhat"},
        // Only the window process judges the installation.
        {"a broken installation", "0 12 0\nwhat"},
        {"a failure that is no number", "0 x 0\nwhat"},
        {"a flag that is not 0 or 1", "2 0 0\n"},
        {"success with a failure", "1 3 0\n"},
        {"success with a reason", "1 0 0\nbut"},
        {"failure without a kind", "0 0 0\nwhat"},
        {"failure without a reason", "0 3 0\n"},
        {"failure, yet not modified", "0 3 1\nwhat"},
        {"another layout", "1  0 0\n"},
        {"a sign", "0 +3 0\nwhat"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_FALSE(helper::parseOutcome(each.text).has_value());
    }
}

} // namespace
