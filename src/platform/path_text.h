// Paths as the program's text: UTF-8 on Windows, where a path is UTF-16 and
// path::string() would go through the ANSI code page; the system's own bytes
// elsewhere.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

inline std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace platform
