// What a person reads when the main window has no copy of the feed to show.
// The downloader and the local store say what went wrong in kinds and in the
// system's words; this turns them into a report of two lines: first, in plain
// words, what failed and what the reader can do about it; then the technical
// reason, for whoever is asked for help. Also the note that tells a copy from
// an earlier run apart from fresh news.
#pragma once

#include "feed/retrieval.h"
#include "platform/services.h"

#include <string>
#include <string_view>

namespace feed {

/// The report for a load that ends without a copy to show. `download` is how the download
/// from `feed_url` went, `where` is the copy's place (with its folder's problem, if any) and
/// `copy` is what reading the copy found. The first line names the site's host, taken from
/// `feed_url` ("the web site" when the address has none); the second line starts with
/// "Details: " and holds the address and the reasons. A folder that cannot be made is told
/// first, since without it there can be no copy (a file in its way is named, as the cause);
/// a copy that is there but unusable is told before the download failure, since removing it
/// is what helps.
/// A copy that was read has no report: the result is empty.
std::string noCopyReport(std::string_view feed_url, const platform::DownloadOutcome& download,
                         const platform::CopyLocation& where, const platform::CopyRead& copy);

/// What the caption of a window that shows an earlier run's copy ends with, so that old
/// news is never taken for new: " (saved copy of 18 December 2026)", the date as `dates`
/// writes the day `origin.written` falls on, or " (saved copy)" when that is unknown or
/// cannot be written. Empty for a copy this run downloaded, or that the site said is
/// current.
std::string savedCopyNote(const CopyOrigin& origin, const platform::DateFormat& dates);

} // namespace feed
