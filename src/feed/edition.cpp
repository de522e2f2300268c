/*
 * Finds an edition's row in a constant table, by alias or by start-up window, and builds its feed
 * address; returned pointers stay valid for the whole run.
 */
#include "feed/edition.h"

#include <algorithm>

namespace feed {
namespace {

constexpr Edition table[] = {
#include "edition_rows.inc"
};

} // namespace

std::span<const Edition> editionTable() { return table; }

const Edition* findEdition(const std::function<std::string(std::string_view window)>& alias_of) {
    for (const Edition& edition : table) {
        // Rows after the first match are not asked for their alias, so table order decides between
        // several matches.
        if (alias_of(edition.key_holder) == edition.key)
            return &edition;
    }
    return nullptr;
}

const Edition* editionStartedBy(std::string_view window) {
    const auto* found = std::find_if(std::begin(table), std::end(table),
                                     [&](const Edition& edition) { return edition.key_holder == window; });
    // A miss gives the past-the-end pointer, which callers could not tell from a row.
    return found == std::end(table) ? nullptr : found;
}

std::string feedAddress(const Edition& edition) {
    return "http://" + std::string(edition.site_host) + "/feed.php?id=" +
           std::to_string(edition.feed_id);
}

} // namespace feed
