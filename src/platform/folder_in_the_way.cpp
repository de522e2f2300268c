/*
 * Climbs from the folder through its parents with the non-throwing status call, so a missing or
 * unreadable step is passed over: for a/b/c with a file at a/b, it returns a/b.
 */
#include "platform/folder_in_the_way.h"

#include <system_error>

namespace platform {

std::filesystem::path nonFolderOnPath(const std::filesystem::path& folder) {
    for (std::filesystem::path step = folder; !step.empty(); step = step.parent_path()) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(step, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            return step;
        // The root is its own parent.
        if (step == step.parent_path())
            break;
    }
    return {};
}

} // namespace platform
