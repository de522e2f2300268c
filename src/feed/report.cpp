/*
 * Turns the outcome of a feed download and of reading the saved copy into English sentences for
 * the reader: what went wrong, what to do about it, then a "Details:" line with the technical
 * reasons. noCopyReport picks the one cause worth telling, from the copy's folder through the copy
 * itself to the download, and has the helpers word it. The helpers return sentence fragments that
 * must fit together, so their closing words, blanks and full stops matter. Nothing is kept between
 * calls; every text is built from the arguments.
 */
#include "feed/report.h"

#include "platform/path_text.h"

#include <filesystem>

namespace feed {
namespace {

using platform::CopyReadStatus;
using platform::DownloadFailure;

// Begins in lower case because it completes a sentence that ends in "then ". The two constants
// after it are whole sentences and must not follow such an ending.
constexpr std::string_view start_again = "start the program again.";
constexpr std::string_view check_connection =
    "Check your internet connection, then start the program again.";
/// For a fault of the site's, which the reader can only wait out.
constexpr std::string_view later = "Start the program again later.";
// Shared by downloadWords and brokenInstallationReport, so that both tell the reader the same
// thing.
constexpr std::string_view broken_installation =
    "The news cannot be downloaded: this program's installation is broken, a part of it is "
    "missing or does not work. Install the program again, then start it.";

/// The host of an address ("www.wendryworks.example" of
/// "http://user@www.wendryworks.example:8080/feed.php"); empty when it names none.
std::string hostOf(std::string_view url) {
    // An address without "://" gives an empty host, for which siteOf has a general wording.
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    std::string_view authority = url.substr(scheme_end + 3);
    // The path, query and fragment go before the '@' is looked for: in "host/x@y" the '@' belongs
    // to the path, and would otherwise make "y" the host. When none of the three characters
    // occurs, npos keeps the whole rest.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last '@' ends the user part, so "a@b@host" gives "host". For a bracketed address,
    // "[::1]:8080" then gives "[::1]"; if the ']' is missing, npos + 1 wraps to 0 and the host is
    // empty.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // An IPv6 address keeps its brackets; its colons are not a port.
    if (authority.starts_with('['))
        return std::string(authority.substr(0, authority.find(']') + 1));
    return std::string(authority.substr(0, authority.find(':')));
}

/// How the site is named in the report: inside a sentence, and at its start (a host name
/// keeps its own letter case, so it never opens a sentence).
struct Site {
    std::string inside;
    std::string opening;
};

Site siteOf(std::string_view feed_url) {
    const std::string host = hostOf(feed_url);
    // Both forms are needed here, as the fallback differs in its first letter; a host name gets
    // "The site " put before it instead.
    if (host.empty())
        return {"the web site", "The web site"};
    return {host, "The site " + host};
}

// Words a failed download by its kind. `copy` is the saved copy's file, which only the two write
// failures use: CannotWrite names its folder, CannotReplace the file as well.
std::string downloadWords(const Site& site, const platform::DownloadOutcome& download,
                          const std::filesystem::path& copy) {
    const std::string folder = platform::pathText(copy.parent_path());
    switch (download.failure) {
    case DownloadFailure::HostNotFound:
        return "Could not find " + site.inside + ": the name is not known on the network. " +
               std::string(check_connection);
    case DownloadFailure::Refused:
        return "Could not reach " + site.inside + ": the connection was refused. " +
               std::string(check_connection);
    case DownloadFailure::TimedOut:
        return "Could not reach " + site.inside + ": it did not answer in time. " +
               std::string(check_connection);
    case DownloadFailure::Network:
        return "Could not reach " + site.inside + ": the connection failed. " +
               std::string(check_connection);
    case DownloadFailure::Tls:
        return "Could not reach " + site.inside +
               " safely: the secure connection failed, as the site's certificate was not "
               "accepted. Make sure that the computer's date and time are right, then " +
               std::string(start_again);
    case DownloadFailure::Redirects:
        return site.opening +
               " redirects in a loop: it sent the program from address to address without ever "
               "sending the news. " +
               std::string(later);
    case DownloadFailure::HttpStatus:
        return site.opening + " answered with an error instead of the news. " + std::string(later);
    case DownloadFailure::NotAFeed:
        // As a rule a network that wants a sign-in first (a hotel's, a train's) answers in
        // the site's place.
        return site.opening +
               " sent something other than the news, or only part of it. If your network asks "
               "you to sign in, do that in the web browser, then " +
               std::string(start_again);
    case DownloadFailure::TooLarge:
        return site.opening + " sent an answer too large to be the news. " + std::string(later);
    case DownloadFailure::CannotWrite:
        return "The news from " + site.inside + " could not be saved in the folder " + folder +
               ". Make sure that the disk is not full and that you may write in that folder, "
               "then " +
               std::string(start_again);
    case DownloadFailure::CannotReplace:
        return "The news from " + site.inside + " could not take the place of the saved copy " +
               platform::pathText(copy) + ". Make sure that you may write in the folder " + folder +
               ", then " + std::string(start_again);
    case DownloadFailure::BrokenInstallation:
        return std::string(broken_installation);
    // None, like a value without a case of its own, goes on to the general sentence after the
    // switch, so the result is never empty.
    case DownloadFailure::None:
        break;
    }
    // A failure that the downloader could not put in any kind.
    return "Could not download the news from " + site.inside + ". " + std::string(check_connection);
}

/// What the saved copy is that makes it unusable, or empty when that is not the problem.
std::string copyWords(CopyReadStatus status) {
    // Each text continues a sentence that has just named the file, and ends in "then " for
    // start_again to complete.
    switch (status) {
    case CopyReadStatus::NotRegular:
        return "is not an ordinary file. Remove it, then ";
    case CopyReadStatus::TooLarge:
        return "is too large to be the news. Remove it, then ";
    case CopyReadStatus::Failed:
        return "cannot be read. Make sure that you may read it, or remove it, then ";
    // For these two the empty result sends noCopyReport on to its next check.
    case CopyReadStatus::Read:
    case CopyReadStatus::Missing:
        break;
    }
    return {};
}

/// Why the copy's folder cannot be made, with what the reader can do about it.
std::string folderWords(const platform::CopyLocation& where) {
    const std::filesystem::path folder = where.file.parent_path();
    const std::string opening =
        "The folder for the saved news, " + platform::pathText(folder) + ", cannot be made";
    // No known blocker leaves only general advice, on permissions and disk space.
    if (where.blocked_by.empty())
        return opening +
               ". Make sure that you may write there and that the disk is not full, then " +
               std::string(start_again);
    // The blocker is either the folder's own path or another one, such as a parent: for the folder
    // /a/b/news, a blocker /a/b gives "/a/b is a file, not a folder". The comparison looks at the
    // path's elements, not at the disk.
    const std::string blocker =
        where.blocked_by == folder
            ? ": a file of that name is in its place"
            : ": " + platform::pathText(where.blocked_by) + " is a file, not a folder";
    return opening + blocker + ". Move or rename that file, then " + std::string(start_again);
}

std::string downloadDetails(std::string_view feed_url, const platform::DownloadOutcome& download) {
    std::string details(feed_url);
    if (!download.reason.empty())
        details += ": " + download.reason;
    return details;
}

} // namespace

// The checks run from the most basic cause to the least, and the first that applies gives the
// report. The one for an empty `where.file` must precede the one for `where.problem`, since
// folderWords needs a folder to name.
std::string noCopyReport(std::string_view feed_url, const platform::DownloadOutcome& download,
                         const platform::CopyLocation& where, const platform::CopyRead& copy) {
    // A copy that was read needs no report, even when the download failed.
    if (copy.status == CopyReadStatus::Read)
        return {};
    const Site site = siteOf(feed_url);
    const std::string file = platform::pathText(where.file);
    const std::string copy_details = file + ": " + copy.reason;

    // Without a place for the copy nothing was downloaded: the system's reason names the folder.
    if (where.file.empty())
        return "There is no folder for the saved news on this computer, so the news was not "
               "downloaded. Ask whoever looks after this computer to set up your user folders, "
               "then " +
               std::string(start_again) + "\nDetails: " + where.problem;
    // Without its folder there is no copy, whatever reading it found.
    if (!where.problem.empty())
        return folderWords(where) + "\nDetails: " + where.problem + "; " +
               downloadDetails(feed_url, download);
    // An unusable copy is reported whether or not the download worked, because a new download
    // alone is not what the reader is told to rely on: the file has to be dealt with first.
    if (const std::string words = copyWords(copy.status); !words.empty()) {
        const std::string opening =
            download.ok
                ? "The news from " + site.inside + " was downloaded, but the saved copy "
                : "The news could not be downloaded from " + site.inside + ", and the saved copy ";
        // With both failed, the line reads "Details: address: reason; file: reason"; after a good
        // download only the file's part is left.
        std::string details = "Details: ";
        if (!download.ok)
            details += downloadDetails(feed_url, download) + "; ";
        return opening + file + " " + words + std::string(start_again) + "\n" + details +
               copy_details;
    }
    // A missing copy is what remains here, as copyWords had nothing to say of it.
    if (download.ok)
        return "The news from " + site.inside + " was downloaded, but the saved copy " + file +
               " cannot be found. " + "Start the program again.\nDetails: " + copy_details;
    // No copy and no download: the missing copy is not mentioned, only why the download failed.
    return downloadWords(site, download, where.file) +
           "\nDetails: " + downloadDetails(feed_url, download);
}

// The note starts with a blank so that it can be appended to another text, and is empty when the
// copy is not an earlier one.
std::string savedCopyNote(const CopyOrigin& origin, const platform::DateFormat& dates) {
    if (!origin.earlier)
        return {};
    const std::string date = origin.written ? dates.longDate(*origin.written) : std::string();
    // Covers both a copy without a known time and a date that the format gives as empty text, so
    // "saved copy of " never stands without a date.
    if (date.empty())
        return " (saved copy)";
    return " (saved copy of " + date + ")";
}

// Uses the broken installation's words whatever `download.failure` says; the download only
// supplies the reason for the details.
std::string brokenInstallationReport(std::string_view feed_url,
                                     const platform::DownloadOutcome& download) {
    return std::string(broken_installation) + "\nDetails: " + downloadDetails(feed_url, download);
}

} // namespace feed
