/*
 * Holds the table of loopback answers and what a download of each should give. A row joins a port
 * and a target to the body expected on success, then to one expectation for curl and one for
 * WinHTTP. The constants are bodies and pieces of bodies, and the small builders fill in rows
 * where both transports should agree. A caller picks rows with serverBehavioursFor() and turns
 * each into an address with addressOf() once the ports are known.
 */
#include "support/server_behaviours.h"

#include <chrono>
#include <ostream>
#include <utility>

namespace test_support {

// The body a row expects unless it names another. It mixes an escaped ampersand, a numeric
// character reference and a CDATA section. Its first <rss must stay, because bom_doctype_feed is
// cut from there.
const std::string served_feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Wendry Works</title>
<link>http://www.wendryworks.example/</link><description>Workshop news</description>
<item><title>Spring open days</title><link>http://www.wendryworks.example/news.php?id=1&amp;p=2</link>
<description>Come and see the looms.</description></item>
<item><title>Caf&#233; at the mill</title><link>http://www.wendryworks.example/news.php?id=2</link>
<description><![CDATA[<p>Open <b>daily</b></p>]]></description></item>
</channel></rss>
)";

// Limits small enough for the failing rows to end within seconds. Several rows depend on these
// numbers: the cap appears in their messages as 64 KiB, and the redirect limit as 5.
platform::DownloadLimits servedLimits() {
    platform::DownloadLimits limits;
    limits.connect_timeout = std::chrono::seconds(2);
    limits.low_speed_bytes_per_second = 100;
    // Has to stay well below the total limit. The rows for a silent or trickling server expect
    // curl's "too slow" message, which comes only if the low-speed rule acts before the total time
    // is up.
    limits.low_speed_time = std::chrono::seconds(1);
    limits.total_timeout = std::chrono::seconds(10);
    limits.max_body_bytes = served_cap;
    limits.max_redirects = 5;
    return limits;
}

// Pads a minimal feed with spaces to exactly `size` bytes, so that a body can sit right at a limit
// and still be complete.
std::string feedOfSize(std::size_t size) {
    std::string body = "<rss version=\"2.0\"><channel><title>Big</title>";
    const std::string end = "</channel></rss>";
    // The fixed parts take 46 and 16 bytes, so a size of 100 gets 38 spaces. The size must be at
    // least 62, as the unsigned subtraction would wrap below that.
    body.append(size - body.size() - end.size(), ' ');
    return body + end;
}

// An HTML page without any feed markup.
const std::string login_page =
    "<!DOCTYPE html><html><head><title>Hotel guest Wi-Fi</title></head><body>"
    "<form method=\"post\" action=\"/login\"><input name=\"room\"></form></body></html>";

// Harder than login_page: <channel> stands in a comment and <rss in a script, so a plain search
// for those markers would take this page for a feed. Keep both when changing the text.
const std::string sign_in_page =
    "<!DOCTYPE html>\n<html><head><title>Guest Wi-Fi</title>\n"
    "<!-- news <channel> feeds open after sign-in -->\n"
    "<script>if (location.search.indexOf('<rss') < 0) showTerms();</script></head>\n"
    "<body><form action=\"/login\"><input name=\"room\"></form></body></html>\n";

// HTML of the kind PHP prints into its output when a script dies, which can land in the middle of
// a feed that began well.
const std::string php_fatal_error =
    "<br />\n<b>Fatal error</b>:  Allowed memory size of 134217728 bytes exhausted in "
    "<b>/var/www/feed.php</b> on line <b>31</b><br />\n";

// Puts a byte order mark, a declaration, a comment and a DOCTYPE ahead of the root element, so the
// root is found only by reading past all four. The feed is taken from its <rss onwards, as a
// second XML declaration would not be well-formed. served_feed must stay defined above this, since
// constants in one file are initialised in order.
const std::string bom_doctype_feed =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by the site's CMS -->\n"
    "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\"\n"
    "  \"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n" +
    served_feed.substr(served_feed.find("<rss"));

// The root here is rdf:RDF and the item stands beside the channel, not inside it, so neither <rss
// nor </rss> can be relied on to recognise a feed or its end.
const std::string rdf_feed_text =
    "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns=\"http://purl.org/rss/1.0/\"><channel><title>Wendry Works</title></channel>"
    "<item><title>Spring open days</title></item></rdf:RDF>\n";

// XML allows comments and white space after the root element, so a feed followed by this still
// counts as whole.
const std::string trailing_comments = "<!-- page built in 0.03 s -->\n\n";

// The cuts fall inside <rss and inside </rss>, so neither marker is whole in any one piece. The
// table joins pieces 0 to 3 by index to get the expected body; a change in their number has to be
// made there too.
const std::vector<std::string> split_pieces = {"<?xml version=\"1.0\"?>\n<r", "ss version=\"2.0\">",
                                               "<title>Split</title></r", "ss>\n"};

namespace {

using platform::DownloadFailure;

Expected success() {
    return {};
}

// The reason is a pattern, not plain text: dots and brackets that are meant literally need
// escaping, and ^ and $ tie it to the ends of the message.
Expected fails(DownloadFailure failure, std::string reason) {
    Expected expected;
    expected.failure = failure;
    expected.reason = std::move(reason);
    return expected;
}

// For a transport that may either fail as given or deliver the whole body, as with a missing last
// chunk that is taken for a normal end.
Expected orWhole(Expected expected) {
    expected.or_whole = true;
    return expected;
}

/// The same failure for both transports, in the words of the download rules.
ServerBehaviour ruled(std::string name, Port port, std::string target, DownloadFailure failure,
                      const std::string& reason) {
    // Suits only failures that the download's own rules word. Where curl or WinHTTP supplies the
    // text, the two reasons differ and the row is written out in full.
    return {std::move(name),       port, std::move(target), served_feed, fails(failure, reason),
            fails(failure, reason)};
}

ServerBehaviour whole(std::string name, Port port, std::string target,
                      std::string body = served_feed) {
    return {std::move(name), port, std::move(target), std::move(body), success(), success()};
}

} // namespace

// Builds the table on the first call and returns the same one afterwards, so references to its
// rows stay good. The rows copy the constants above, so the first call must come after those are
// initialised. An expectation of std::nullopt means that the row is not tried with that transport.
// The reset row gives WinHTTP two pairs of failure and reason, either of which will do.
const std::vector<ServerBehaviour>& serverBehaviours() {
    using enum DownloadFailure;
    // WinHTTP's text where the system has one, and its number always.
    const std::string winhttp = "^WinHTTP: .*error \\d\\d\\d\\d\\d";
    // For an answer that begins as a feed but does not end as one, whether cut short or followed
    // by something else. Both this and the next come with NotAFeed, so the text is what tells them
    // apart.
    const std::string incomplete = "^the feed is incomplete$";
    const std::string not_a_feed = "^the server's answer is not a feed$";
    // Left open at the end, because curl goes on to give the speed and time, which vary.
    const std::string too_slow = "^curl: Operation too slow";
    static const std::vector<ServerBehaviour> behaviours = {
        whole("whole_feed", Port::Http, "/feed.php?id=4"),
        whole("redirect_within_http", Port::Http, "/old"),
        {"gzip_body", Port::Http, "/gz", served_feed, success(), success(), true},
        whole("announced_body_at_cap", Port::Http, "/big-at-cap", feedOfSize(served_cap)),
        whole("chunked_body_at_cap", Port::Http, "/chunked-at-cap", feedOfSize(served_cap)),
        whole("rss_marker_split_across_chunks", Port::Http, "/split",
              split_pieces[0] + split_pieces[1] + split_pieces[2] + split_pieces[3]),
        whole("channel_marker_in_one_byte_chunks", Port::Http, "/bytes",
              "<?xml version=\"1.0\"?><channel></channel>"),
        whole("feed_sent_as_text_html", Port::Http, "/as-html"),
        whole("bom_declaration_comment_doctype_then_rss", Port::Http, "/bom-doctype",
              bom_doctype_feed),
        whole("rdf_feed", Port::Http, "/rdf", rdf_feed_text),
        whole("comments_and_white_space_after_the_feed", Port::Http, "/trailing-comments",
              served_feed + trailing_comments),
        whole("content_length_twice_with_one_value", Port::Raw, "/length-twice-same"),
        ruled("status_404", Port::Http, "/missing", HttpStatus, "^HTTP status 404$"),
        // A feed in the body must not rescue an error status.
        ruled("status_500_with_feed_body", Port::Http, "/500", HttpStatus, "^HTTP status 500$"),
        // The status decides, not whatever else the error page does wrong.
        ruled("status_404_with_page_over_cap", Port::Http, "/404-over-cap", HttpStatus,
              "^HTTP status 404$"),
        // The reader must not wait for the end of a page it will throw away.
        ruled("status_404_with_endless_page", Port::Raw, "/endless-404", HttpStatus,
              "^HTTP status 404$"),
        // Not asked for: no validators were sent.
        ruled("status_304", Port::Http, "/304", HttpStatus, "^HTTP status 304$"),
        ruled("status_204", Port::Http, "/204", HttpStatus, "^HTTP status 204$"),
        ruled("empty_body", Port::Http, "/empty", NotAFeed, not_a_feed),
        ruled("captive_portal_login_page", Port::Http, "/portal", NotAFeed, not_a_feed),
        ruled("sign_in_page_that_mentions_feeds", Port::Http, "/sign-in", NotAFeed, not_a_feed),
        {"unknown_content_encoding", Port::Http, "/unknown-encoding", served_feed,
         fails(NotAFeed, "^curl: Unrecognized content encoding type"),
         fails(NotAFeed, "^the server's answer is in an encoding that cannot be read: x-rot13$")},
        // Framed by the connection's end only, so no transport error shows it.
        ruled("feed_cut_in_half_at_connection_close", Port::Raw, "/half-at-close", NotAFeed,
              incomplete),
        ruled("php_fatal_error_inside_an_item", Port::Http, "/php-error-in-item", NotAFeed,
              incomplete),
        ruled("php_fatal_error_after_the_items", Port::Http, "/php-error-after-items", NotAFeed,
              incomplete),
        ruled("garbage_after_the_close_tag", Port::Http, "/garbage-after", NotAFeed, incomplete),
        {"body_shorter_than_content_length", Port::Raw, "/short", served_feed,
         fails(NotAFeed, "^curl: transfer closed with 500 bytes remaining to read$"),
         fails(NotAFeed, incomplete)},
        // Both stop at the announced length.
        ruled("body_longer_than_content_length", Port::Raw, "/longer", NotAFeed, incomplete),
        // curl takes the last of the values, here the right one.
        ruled("content_length_twice_with_different_values", Port::Raw, "/length-twice-different",
              NotAFeed, "^the server's answer gives two different lengths$"),
        // curl takes the first of the values, here the right one.
        ruled("content_length_list_with_different_values", Port::Raw, "/length-list-different",
              NotAFeed, "^the server's answer gives two different lengths$"),
        // Wine's WinHTTP takes the connection's end for the last chunk.
        {"chunked_body_without_its_last_chunk", Port::Raw, "/chunked-unended", served_feed,
         fails(NotAFeed, "^curl: transfer closed with outstanding read data remaining$"),
         orWhole(fails(Network, winhttp))},
        // curl reports success for a gzip stream that simply stops.
        {"gzip_stream_cut_in_half", Port::Raw, "/gzip-half", served_feed,
         fails(NotAFeed, incomplete), std::nullopt, true},
        {"gzip_stream_with_a_wrong_checksum", Port::Raw, "/gzip-bad-checksum", served_feed,
         fails(NotAFeed, "^curl: Error while processing content unencoding: incorrect data check$"),
         std::nullopt, true},
        // Windows' WinHTTP reports the reset; Wine's ends the body there, which
        // makes it an answer cut short.
        {"connection_reset_mid_body",
         Port::Raw,
         "/reset",
         served_feed,
         fails(Network, "^curl: Recv failure: Connection reset by peer$"),
         {{Network, winhttp, NotAFeed, incomplete}}},
        {"server_never_answers", Port::Raw, "/never", served_feed, fails(TimedOut, too_slow),
         fails(TimedOut, winhttp)},
        {"server_trickles", Port::Raw, "/trickle", served_feed, fails(TimedOut, too_slow),
         fails(TimedOut, winhttp)},
        // Each byte comes within the time-outs between arrivals; only the total
        // time limit, or the low-speed rule, ends it.
        {"head_never_ends", Port::Raw, "/trickle-head", served_feed, fails(TimedOut, too_slow),
         fails(TimedOut, winhttp)},
        // 1 MiB of short header lines.
        {"head_over_limit", Port::Raw, "/huge-head", served_feed, std::nullopt,
         fails(TooLarge, "^the server's answer is too large$")},
        // Wine's WinHTTP drops the line and reads on.
        {"head_line_of_2_mib", Port::Raw, "/huge-head-line", served_feed,
         fails(TooLarge, "^the server's answer is too large$"),
         orWhole(fails(TooLarge, "^the server's answer is too large$"))},
        ruled("announced_body_over_cap", Port::Http, "/big-over-cap", TooLarge,
              "^the feed is larger than 64 KiB$"),
        ruled("chunked_body_over_cap", Port::Http, "/chunked-over-cap", TooLarge,
              "^the feed is larger than 64 KiB$"),
        // (Tried with curl beside a file that holds a feed, in its own test.)
        {"redirect_to_file", Port::Http, "/to-file", served_feed, std::nullopt,
         fails(Network, winhttp)},
        // curl follows ftp by default; only the explicit list stops it.
        {"redirect_to_ftp", Port::Http, "/to-ftp", served_feed,
         fails(Network, "^curl: Protocol \"ftp\" not supported"), fails(Network, winhttp)},
        {"file_address", Port::None, "file:///C:/windows/win.ini", served_feed, std::nullopt,
         fails(Network, winhttp)},
        {"redirect_loop", Port::Http, "/loop", served_feed,
         fails(Redirects, "^curl: Maximum \\(5\\) redirects followed$"), fails(Redirects, winhttp)},
        {"refused_port", Port::Closed, "/feed", served_feed,
         fails(Refused,
               "^curl: Failed to connect to 127\\.0\\.0\\.1 port [0-9]+ .*Couldn't connect to "
               "server$"),
         fails(Refused, winhttp)},
        {"empty_address", Port::None, "", served_feed,
         fails(Network, "^curl: URL using bad/illegal format or missing URL$"),
         fails(Network, winhttp)},
        // Told apart from other failures on Linux with a resolver of the test's own.
        {"unknown_host", Port::None, "http://no-such-host.invalid/feed", served_feed, std::nullopt,
         fails(HostNotFound, winhttp)},
    };
    return behaviours;
}

// Takes a pointer to one of the two expectation members and copies the rows that have it set, in
// table order. For instance, redirect_to_file has no curl expectation and is left out of curl's
// list, while gzip_stream_cut_in_half is left out of WinHTTP's.
std::vector<ServerBehaviour>
serverBehavioursFor(std::optional<Expected> ServerBehaviour::*expected) {
    std::vector<ServerBehaviour> tried;
    for (const ServerBehaviour& behaviour : serverBehaviours())
        if (behaviour.*expected)
            tried.push_back(behaviour);
    return tried;
}

// googletest finds this by argument-dependent lookup and prints the row's name in messages, where
// it would otherwise dump the object's bytes.
void PrintTo(const ServerBehaviour& behaviour, std::ostream* out) {
    *out << behaviour.name;
}

std::string addressOf(const ServerBehaviour& behaviour, const Ports& ports) {
    const auto on = [&](int port) {
        return "http://127.0.0.1:" + std::to_string(port) + behaviour.target;
    };
    switch (behaviour.port) {
    case Port::Http:
        return on(ports.http);
    case Port::Raw:
        return on(ports.raw);
    case Port::Closed:
        return on(ports.closed);
    case Port::None:
        break;
    }
    // Rows without a port hold a complete address as their target, which goes out unchanged, even
    // the empty one of empty_address.
    return behaviour.target;
}

} // namespace test_support
