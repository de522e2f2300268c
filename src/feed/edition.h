// The edition table: which web site a build serves. The splash window that
// started the run stores its edition key in its public `alias`; the main
// window reads the three keys in a fixed order and takes the first that
// matches exactly.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace feed {

struct Edition {
    std::string_view key;           ///< matched exactly, letter case included
    std::string_view key_holder;    ///< the splash window whose `alias` is read
    std::string_view display_title; ///< the window title of the edition
    int feed_id;
    bool hide_footer;
    std::string_view site_host; ///< a constant of the build, host or host:port
    std::string_view executable; ///< names the program, its cache folder and its package
};

/// The rows in the order they are tried.
std::span<const Edition> editionTable();

/// The first row whose holder's alias (as `alias_of` reads it) equals its key;
/// nullptr when none does.
const Edition* findEdition(const std::function<std::string(std::string_view window)>& alias_of);

/// The row whose start-up window is `window`; nullptr when no edition starts with it.
const Edition* editionStartedBy(std::string_view window);

/// "http://" + host + "/feed.php?id=" + id.
std::string feedAddress(const Edition& edition);

} // namespace feed
