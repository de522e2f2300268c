// fetch-feed: one download of the feed into the local copy, for the window
// process (download_helper_protocol.h says how the two speak). It is not a
// program for people; run by hand it says how it is meant to be called.
#include "platform/fetch_feed/download_helper_protocol.h"
#include "platform/linux/linux_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// Writes all of `text` to the standard output; false when it cannot.
bool writeOut(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

/// Opens /dev/null as each of the standard descriptors that is not open: else
/// the first files opened (the temporary file among them) would take their
/// numbers, and whatever is written to standard error would land in the feed.
/// False when /dev/null cannot be opened.
bool openStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number, which is this one.
        if (::open("/dev/null", O_RDWR) != fd)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!openStandardDescriptors())
        return 1;
    const std::vector<std::string_view> given(argv + (argc > 0 ? 1 : 0), argv + argc);
    return platform::download_helper::serve(
        given,
        [](const platform::download_helper::Request& request) {
            return platform::makeCurlDownloader(request.user_agent, request.limits);
        },
        // Returns once our standard input's other end has closed.
        [] {
            for (;;) {
                char byte;
                const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
                if (got > 0 || (got < 0 && errno == EINTR))
                    continue;
                break;
            }
        },
        writeOut);
}
