#include "feed/edition.h"

#include "build_config.h"

#include <array>

namespace feed {
namespace {

constexpr std::array<Edition, 3> table{{
    {"kelvane_moor", "frmSplash_kelvane", "Kelvane Moor", 3, true,
     build_config::kelvane_moor_site_host},
    {"ostrel", "frmSplash", "ostrel", 2, false, build_config::ostrel_site_host},
    {"wendry", "frmSplash_wendry", "Wendry Works", 4, true, build_config::wendry_site_host},
}};

} // namespace

std::span<const Edition> editionTable() { return table; }

const Edition* findEdition(const std::function<std::string(std::string_view window)>& alias_of) {
    for (const Edition& edition : table) {
        if (alias_of(edition.key_holder) == edition.key)
            return &edition;
    }
    return nullptr;
}

std::string feedAddress(const Edition& edition) {
    return "http://" + std::string(edition.site_host) + "/feed.php?id=" +
           std::to_string(edition.feed_id);
}

} // namespace feed
