// fetch-feed.exe: one download of the feed into the local copy over WinHTTP,
// for the window process (platform/fetch_feed/download_helper_protocol.h says
// how the two speak). It is not a program for people; run by hand it says how
// it is meant to be called.
#include "platform/fetch_feed/download_helper_protocol.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

/// Writes all of `text` to the standard output; false when it cannot.
bool writeOut(const std::string& text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                       nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(platform::toUtf8(argv[i]));
    const std::vector<std::string_view> given(arguments.begin(), arguments.end());
    return platform::download_helper::serve(
        given,
        [](const platform::download_helper::Request& request) {
            return platform::makeWinHttpDownloader(request.user_agent, request.limits);
        },
        // Returns once our standard input's other end has closed.
        [] {
            const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            char byte;
            DWORD got = 0;
            while (ReadFile(in, &byte, 1, &got, nullptr) && got > 0) {
            }
        },
        writeOut);
}
