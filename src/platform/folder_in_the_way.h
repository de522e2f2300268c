// Why a folder cannot be made, when the reason is one a person can see: a
// file where the folder, or one above it, should be. The system's own words
// for that ("Not a directory", "File exists") name neither the file nor the
// cause, and point at the copy that was never there.
#pragma once

#include <filesystem>

namespace platform {

/// The nearest of `folder` and the folders above it that exists and is no folder (a file,
/// a device...). Empty when every one of them that exists is a folder, or when the file
/// system cannot tell.
std::filesystem::path nonFolderOnPath(const std::filesystem::path& folder);

} // namespace platform
