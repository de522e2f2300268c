// The report of a load without a copy to show: for each way a download or
// the saved copy can fail, the plain words a reader gets, with the technical
// reason kept to the second line.
#include "feed/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::CopyRead;
using platform::CopyReadStatus;
using platform::DownloadFailure;
using platform::DownloadOutcome;
using ::testing::HasSubstr;
using ::testing::Not;

// Has a path and a query besides the host, so that the expected texts can tell the bare host of
// the first line from the full address in the details.
const std::string feed_url = "http://www.wendryworks.example/feed.php?id=4";
// A location without trouble: only the file is set, and the two empty values mean that its folder
// could be made and that nothing stands in its place. Where a report names the folder, it is this
// path without the file name.
const platform::CopyLocation copy_path{"/home/ann/.cache/Tavistel/wendryworks/feed.xml", {}, {}};
// The usual partner of a failed download. Its reason must not turn up in those reports, because a
// copy that is simply absent adds nothing to the failure; it is quoted only when the download
// succeeded and the copy should have been there.
const CopyRead missing_copy{CopyReadStatus::Missing, {}, "No such file or directory"};

// Takes the kind first, while the outcome itself is filled in the order flag, reason, kind. A
// successful download is written out in the table as `{true, {}}`, with no kind given.
DownloadOutcome failed(DownloadFailure failure, std::string reason) {
    return {false, std::move(reason), failure};
}

// One situation at the end of a load: how the download went, where the copy belongs, what reading
// it gave, and the report that follows from the three together.
struct Case {
    const char* name;
    DownloadOutcome download;
    // Three values: the path of the copy, the reason why its folder could not be made, and the
    // path of a file that stands where a folder should be. The last two are empty when there is no
    // such trouble.
    platform::CopyLocation where;
    // The status picks the words and the last value is the system's reason, which goes into the
    // details. The middle value is left empty throughout.
    CopyRead copy;
    // The whole report, both lines. It is compared exactly, so a change to the wording, the
    // punctuation or the order of the details must be made here as well.
    std::string expected;
};

// Three sources compete for the first line, and the most basic trouble wins. A folder that cannot
// be made comes first, even when reading the copy failed too. Next comes a copy that is there but
// unusable, which displaces the words for the kind of download failure. Only when the copy is
// merely missing does the kind of failure choose the sentence. After a successful download, the
// trouble with the copy is all there is to tell.
TEST(NoCopyReport, SaysWhatFailedAndWhatToDoThenTheTechnicalReason) {
    // The details follow the same sources. They normally hold the address and the download's
    // reason. An unusable copy adds "; ", its path and its reason after them, while a folder that
    // cannot be made puts its reason in front. With no folder at all, that reason stands alone and
    // the address is left out, since nothing was downloaded. When a file is in the way, the words
    // depend on where it stands: at the folder's own path it is "a file of that name", further up
    // it is named by its path.
    const std::vector<Case> cases = {
        {"host name not found",
         failed(DownloadFailure::HostNotFound,
                "curl: Could not resolve host: www.wendryworks.example"),
         copy_path, missing_copy,
         "Could not find www.wendryworks.example: the name is not known on the network. "
         "Check your internet connection, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Could not resolve host: "
         "www.wendryworks.example"},
        {"connection refused", failed(DownloadFailure::Refused, "curl: Couldn't connect to server"),
         copy_path, missing_copy,
         "Could not reach www.wendryworks.example: the connection was refused. "
         "Check your internet connection, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Couldn't connect to "
         "server"},
        {"timed out", failed(DownloadFailure::TimedOut, "curl: Timeout was reached"), copy_path,
         missing_copy,
         "Could not reach www.wendryworks.example: it did not answer in time. "
         "Check your internet connection, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Timeout was reached"},
        {"other network failure",
         failed(DownloadFailure::Network, "curl: Recv failure: Connection reset by peer"),
         copy_path, missing_copy,
         "Could not reach www.wendryworks.example: the connection failed. "
         "Check your internet connection, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Recv failure: "
         "Connection reset by peer"},
        {"TLS failure",
         failed(DownloadFailure::Tls,
                "WinHTTP: The certificate is invalid or has expired (error 12037)"),
         copy_path, missing_copy,
         "Could not reach www.wendryworks.example safely: the secure connection failed, as the "
         "site's certificate was not accepted. Make sure that the computer's date and time are "
         "right, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: WinHTTP: The certificate is "
         "invalid or has expired (error 12037)"},
        {"redirects in a loop",
         failed(DownloadFailure::Redirects, "curl: Maximum (5) redirects followed"), copy_path,
         missing_copy,
         "The site www.wendryworks.example redirects in a loop: it sent the program from "
         "address to address without ever sending the news. Start the program again later.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Maximum (5) redirects "
         "followed"},
        {"HTTP status", failed(DownloadFailure::HttpStatus, "HTTP status 503"), copy_path,
         missing_copy,
         "The site www.wendryworks.example answered with an error instead of the news. "
         "Start the program again later.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: HTTP status 503"},
        {"not a feed", failed(DownloadFailure::NotAFeed, "the server's answer is not a feed"),
         copy_path, missing_copy,
         "The site www.wendryworks.example sent something other than the news, or only part "
         "of it. If your network asks you to sign in, do that in the web browser, then start "
         "the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: the server's answer is not a "
         "feed"},
        {"too large", failed(DownloadFailure::TooLarge, "the feed is larger than 32 MiB"),
         copy_path, missing_copy,
         "The site www.wendryworks.example sent an answer too large to be the news. "
         "Start the program again later.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: the feed is larger than 32 "
         "MiB"},
        {"cannot write the cache folder",
         failed(DownloadFailure::CannotWrite,
                "cannot write /home/ann/.cache/Tavistel/wendryworks: No space left on device"),
         copy_path, missing_copy,
         "The news from www.wendryworks.example could not be saved in the folder "
         "/home/ann/.cache/Tavistel/wendryworks. Make sure that the disk is not full and that "
         "you may write in that folder, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: cannot write "
         "/home/ann/.cache/Tavistel/wendryworks: No space left on device"},
        {"cannot replace the copy",
         failed(DownloadFailure::CannotReplace,
                "the copy /home/ann/.cache/Tavistel/wendryworks/feed.xml could not be "
                "replaced: Permission denied"),
         copy_path, missing_copy,
         "The news from www.wendryworks.example could not take the place of the saved copy "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml. Make sure that you may write in the "
         "folder /home/ann/.cache/Tavistel/wendryworks, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: the copy "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml could not be replaced: Permission "
         "denied"},
        {"broken installation",
         failed(DownloadFailure::BrokenInstallation,
                "the download helper /usr/libexec/wendryworks/fetch-feed cannot be started: No "
                "such file or directory"),
         copy_path, missing_copy,
         "The news cannot be downloaded: this program's installation is broken, a part of it "
         "is missing or does not work. Install the program again, then start it.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: the download helper "
         "/usr/libexec/wendryworks/fetch-feed cannot be started: No such file or directory"},
        {"a failure of no known kind", failed(DownloadFailure::None, "curl: Unsupported protocol"),
         copy_path, missing_copy,
         "Could not download the news from www.wendryworks.example. "
         "Check your internet connection, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Unsupported protocol"},
        {"the copy is not a regular file",
         failed(DownloadFailure::Refused, "curl: Couldn't connect to server"),
         copy_path,
         {CopyReadStatus::NotRegular, {}, "not a regular file"},
         "The news could not be downloaded from www.wendryworks.example, and the saved copy "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml is not an ordinary file. Remove it, "
         "then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Couldn't connect to "
         "server; /home/ann/.cache/Tavistel/wendryworks/feed.xml: not a regular file"},
        {"the copy is too large",
         failed(DownloadFailure::TimedOut, "curl: Timeout was reached"),
         copy_path,
         {CopyReadStatus::TooLarge, {}, "68719476736 bytes"},
         "The news could not be downloaded from www.wendryworks.example, and the saved copy "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml is too large to be the news. Remove "
         "it, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Timeout was reached; "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml: 68719476736 bytes"},
        {"the copy cannot be read",
         failed(DownloadFailure::HostNotFound, "curl: Could not resolve host"),
         copy_path,
         {CopyReadStatus::Failed, {}, "Permission denied"},
         "The news could not be downloaded from www.wendryworks.example, and the saved copy "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml cannot be read. Make sure that you "
         "may read it, or remove it, then start the program again.\n"
         "Details: http://www.wendryworks.example/feed.php?id=4: curl: Could not resolve host; "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml: Permission denied"},
        {"the copy's folder cannot be made",
         failed(DownloadFailure::CannotWrite,
                "cannot write /home/ann/.cache/Tavistel/wendryworks: No such file or directory"),
         {copy_path.file,
          "cannot make the folder /home/ann/.cache/Tavistel/wendryworks: Permission denied",
          {}},
         missing_copy,
         "The folder for the saved news, /home/ann/.cache/Tavistel/wendryworks, cannot be "
         "made. Make sure that you may write there and that the disk is not full, then start "
         "the program again.\n"
         "Details: cannot make the folder /home/ann/.cache/Tavistel/wendryworks: Permission "
         "denied; http://www.wendryworks.example/feed.php?id=4: cannot write "
         "/home/ann/.cache/Tavistel/wendryworks: No such file or directory"},
        {"a file where the copy's folder should be",
         failed(DownloadFailure::CannotWrite,
                "cannot write /home/ann/.cache/Tavistel/wendryworks: Not a directory"),
         {copy_path.file,
          "cannot make the folder /home/ann/.cache/Tavistel/wendryworks: File exists",
          "/home/ann/.cache/Tavistel/wendryworks"},
         {CopyReadStatus::Failed, {}, "Not a directory"},
         "The folder for the saved news, /home/ann/.cache/Tavistel/wendryworks, cannot be "
         "made: a file of that name is in its place. Move or rename that file, then start the "
         "program again.\n"
         "Details: cannot make the folder /home/ann/.cache/Tavistel/wendryworks: File exists; "
         "http://www.wendryworks.example/feed.php?id=4: cannot write "
         "/home/ann/.cache/Tavistel/wendryworks: Not a directory"},
        {"a file where a folder above the copy's should be (HOME names a file)",
         failed(DownloadFailure::CannotWrite,
                "cannot write /tmp/ann/.cache/Tavistel/wendryworks: Not a directory"),
         {"/tmp/ann/.cache/Tavistel/wendryworks/feed.xml",
          "cannot make the folder /tmp/ann/.cache/Tavistel/wendryworks: Not a directory",
          "/tmp/ann"},
         {CopyReadStatus::Missing, {}, "Not a directory"},
         "The folder for the saved news, /tmp/ann/.cache/Tavistel/wendryworks, cannot be made: "
         "/tmp/ann is a file, not a folder. Move or rename that file, then start the program "
         "again.\n"
         "Details: cannot make the folder /tmp/ann/.cache/Tavistel/wendryworks: Not a "
         "directory; http://www.wendryworks.example/feed.php?id=4: cannot write "
         "/tmp/ann/.cache/Tavistel/wendryworks: Not a directory"},
        {"no folder for the copy at all",
         failed(DownloadFailure::CannotWrite, "there is no folder for the copy"),
         {{},
          "Windows gives no Local AppData folder (%LOCALAPPDATA%): The system cannot find "
          "the path specified",
          {}},
         missing_copy,
         "There is no folder for the saved news on this computer, so the news was not "
         "downloaded. Ask whoever looks after this computer to set up your user folders, then "
         "start the program again.\n"
         "Details: Windows gives no Local AppData folder (%LOCALAPPDATA%): The system cannot "
         "find the path specified"},
        {"downloaded, yet the copy cannot be read",
         {true, {}},
         copy_path,
         {CopyReadStatus::Failed, {}, "Input/output error"},
         "The news from www.wendryworks.example was downloaded, but the saved copy "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml cannot be read. Make sure that you "
         "may read it, or remove it, then start the program again.\n"
         "Details: /home/ann/.cache/Tavistel/wendryworks/feed.xml: Input/output error"},
        {"downloaded, yet there is no copy",
         {true, {}},
         copy_path,
         missing_copy,
         "The news from www.wendryworks.example was downloaded, but the saved copy "
         "/home/ann/.cache/Tavistel/wendryworks/feed.xml cannot be found. Start the program "
         "again.\n"
         "Details: /home/ann/.cache/Tavistel/wendryworks/feed.xml: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT lets the remaining cases run after a mismatch, so one change of wording shows all
        // the reports that it touches in a single run.
        EXPECT_EQ(feed::noCopyReport(feed_url, c.download, c.where, c.copy), c.expected);
    }
}

// Each kind of failure has words of its own, and the words never carry the
// system's reason, which belongs to the second line only.
TEST(NoCopyReport, EveryKindOfDownloadFailureHasItsOwnPlainFirstLine) {
    // Kept by hand: a kind added to the enumeration is not covered until it is added here too.
    // `None` belongs in the list because a failure of unknown kind also needs a sentence of its
    // own.
    const DownloadFailure kinds[] = {
        DownloadFailure::None,
        DownloadFailure::HostNotFound,
        DownloadFailure::Refused,
        DownloadFailure::TimedOut,
        DownloadFailure::Network,
        DownloadFailure::Tls,
        DownloadFailure::Redirects,
        DownloadFailure::HttpStatus,
        DownloadFailure::NotAFeed,
        DownloadFailure::TooLarge,
        DownloadFailure::CannotWrite,
        DownloadFailure::CannotReplace,
        DownloadFailure::BrokenInstallation,
    };
    // Two kinds with the same sentence collapse into one entry, so the size at the end tells
    // whether all 13 differ.
    std::set<std::string> first_lines;
    for (const DownloadFailure kind : kinds) {
        // Shown as a number, the position of the kind in its enumeration, because these cases have
        // no names.
        SCOPED_TRACE(static_cast<int>(kind));
        // The reason is a marker that no ordinary sentence contains, so finding it in the first
        // line can only mean that the reason was copied there. The location and the copy are the
        // same for every kind, which leaves the kind as the only thing that can make the first
        // lines differ.
        const std::string report =
            feed::noCopyReport(feed_url, failed(kind, "REASON-XYZ"), copy_path, missing_copy);
        const auto line_end = report.find('\n');
        // Must stop the test here: without a line break, `line_end + 1` would wrap to 0 and the
        // check of the second line would be made against the whole report.
        ASSERT_NE(line_end, std::string::npos) << report;
        const std::string first = report.substr(0, line_end);
        EXPECT_THAT(first, Not(HasSubstr("REASON-XYZ")));
        // The first line names the site by its host alone; the address with its scheme belongs to
        // the details.
        EXPECT_THAT(first, Not(HasSubstr("http://")));
        // Takes everything after the first line break, so a third line or a line break at the end
        // would fail here as well.
        EXPECT_EQ(report.substr(line_end + 1), "Details: " + feed_url + ": REASON-XYZ");
        first_lines.insert(first);
    }
    // Holds only if each kind added a first line that no other kind had.
    EXPECT_EQ(first_lines.size(), std::size(kinds));
}

// The host is what remains once the scheme, a user name before '@', the port, the path, the query
// and the fragment are gone. A query may follow the host directly, with no '/' between them. The
// colons inside the brackets of an IPv6 address are part of the host, and the brackets are kept.
// An address without a host gives "the web site".
TEST(NoCopyReport, NamesTheSiteByTheHostOfTheAddress) {
    struct HostCase {
        const char* url;
        // Ends with the colon and the blank that follow the host in the sentence. That makes the
        // prefix exact: a port left on the host would put a digit where the blank is expected.
        const char* opening;
    };
    const HostCase cases[] = {
        {"http://127.0.0.1:18765/feed.php?id=4", "Could not reach 127.0.0.1: "},
        {"https://reader@news.kelvanemoor.example/feed.php?id=3#top",
         "Could not reach news.kelvanemoor.example: "},
        {"http://www.ostrel.example?id=2", "Could not reach www.ostrel.example: "},
        {"http://[::1]:8080/feed.php", "Could not reach [::1]: "},
        {"", "Could not reach the web site: "},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.url);
        // A refused connection serves for all the cases because its sentence has the host near the
        // start, followed by a colon.
        const std::string report = feed::noCopyReport(
            c.url, failed(DownloadFailure::Refused, "refused"), copy_path, missing_copy);
        EXPECT_THAT(report, ::testing::StartsWith(c.opening));
    }
    // A sentence that opens with the site does not open with a host name's letters.
    EXPECT_THAT(feed::noCopyReport("", failed(DownloadFailure::HttpStatus, "HTTP status 404"),
                                   copy_path, missing_copy),
                ::testing::StartsWith("The web site answered with an error"));
}

// The date is the platform's to write (in the user's locale); the words around it are ours.
class FixedDates : public platform::DateFormat {
public:
    explicit FixedDates(std::string text) : text_(std::move(text)) {}
    // Ignores the time it is given, so the test alone decides what the date looks like, whatever
    // the locale and time zone of the machine. An empty text plays the part of a system that
    // cannot write the date.
    std::string longDate(std::chrono::system_clock::time_point) const override { return text_; }

private:
    std::string text_;
};

// The note depends on three things in turn: whether the copy is from an earlier run, whether its
// time is known, and whether that time could be put into words. A no to the first gives no note at
// all; a no to either of the others gives the note without a date.
TEST(SavedCopyNote, NamesTheSavedCopyAndItsDateOnlyForAnEarlierRunsCopy) {
    // Any time would do: the date format used here never looks at it, and only its presence in the
    // origin matters.
    const std::chrono::system_clock::time_point written{};
    struct Case {
        const char* name;
        // Whether the copy is from an earlier run, and when it was written, if that is known.
        feed::CopyOrigin origin;
        // What the date format will answer. In the first and the fourth case it has a date ready
        // that must not appear in the note, which shows that the origin decides and not the
        // format.
        std::string date;
        std::string note;
    };
    // A note that is not empty begins with a blank and stands in brackets, so it can follow other
    // text as it is. The German date shows that the words come through unchanged. The last case
    // guards against "saved copy of " with nothing after it.
    const std::vector<Case> cases = {
        {"this run's download", {false, std::nullopt}, "18 December 2026", ""},
        {"an earlier copy",
         {true, written},
         "18 December 2026",
         " (saved copy of 18 December 2026)"},
        {"an earlier copy, in another locale's words",
         {true, written},
         "18. Dezember 2026",
         " (saved copy of 18. Dezember 2026)"},
        {"an earlier copy whose date the store cannot tell",
         {true, std::nullopt},
         "18 December 2026",
         " (saved copy)"},
        {"an earlier copy whose date the system cannot write",
         {true, written},
         "",
         " (saved copy)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The date format is a temporary that lives until this statement ends, which covers the
        // call and the comparison.
        EXPECT_EQ(feed::savedCopyNote(c.origin, FixedDates(c.date)), c.note);
    }
}

} // namespace
