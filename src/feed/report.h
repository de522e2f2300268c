// What a person reads when the main window has no copy of the feed to show.
// The downloader and the local store say what went wrong in kinds and in the
// system's words; this turns them into a report of two lines: first, in plain
// words, what failed and what the reader can do about it; then the technical
// reason, for whoever is asked for help.
#pragma once

#include "platform/services.h"

#include <string>
#include <string_view>

namespace feed {

/// The report for a load that ends without a copy to show. `download` is how the download
/// from `feed_url` went, `where` is the copy's place (with its folder's problem, if any) and
/// `copy` is what reading the copy found. The first line names the site's host, taken from
/// `feed_url` ("the web site" when the address has none); the second line starts with
/// "Details: " and holds the address and the reasons. A folder that cannot be made is told
/// before any download failure, since without it there can be no copy; a copy that is there
/// but unusable is told before the download failure, since removing it is what helps.
/// A copy that was read has no report: the result is empty.
std::string noCopyReport(std::string_view feed_url, const platform::DownloadOutcome& download,
                         const platform::CopyLocation& where, const platform::CopyRead& copy);

/// The report for a download that failed as DownloadFailure::BrokenInstallation, told
/// whatever copy there is: that the program must be installed again, then "Details: " with
/// the address and the reason.
std::string brokenInstallationReport(std::string_view feed_url,
                                     const platform::DownloadOutcome& download);

} // namespace feed
