// One download through the download helper in a process of its own, as the
// windows' process makes it, for the tests that need a fresh process: to see
// which libraries get mapped, to end the process while the helper downloads,
// or to run it where there is no network at all.
//
//   download_child [--no-network] FETCH_FEED URL COPY
//
// With --no-network it first moves into a network namespace of its own, which
// has no interface up, and exits with 77 when it may not. It prints
//   ok: 0|1
//   failure: N      (the DownloadFailure's number)
//   reason: TEXT
//   libcurl after: yes|no
//   TLS after: yes|no     (whether libssl, libcrypto or libgnutls is mapped)
#include "platform/linux/linux_services.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

bool mapped(std::initializer_list<std::string_view> libraries) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        for (const std::string_view library : libraries)
            if (line.find(library) != std::string::npos)
                return true;
    return false;
}

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::string_view(argv[1]) == "--no-network") {
        if (::unshare(CLONE_NEWNET) != 0) {
            std::printf("unshare: %s\n", std::strerror(errno));
            return 77;
        }
        ++first;
    }
    if (argc - first != 3) {
        std::fprintf(stderr, "usage: download_child [--no-network] FETCH_FEED URL COPY\n");
        return 2;
    }
    const auto downloader = platform::makeHelperDownloader(argv[first], "prjRss-test/1.00");
    const platform::DownloadOutcome outcome =
        downloader->download(argv[first + 1], argv[first + 2]);
    std::printf("ok: %d\nfailure: %d\nreason: %s\nlibcurl after: %s\nTLS after: %s\n",
                outcome.ok ? 1 : 0, static_cast<int>(outcome.failure), outcome.reason.c_str(),
                yesNo(mapped({"libcurl"})), yesNo(mapped({"libssl", "libcrypto", "libgnutls"})));
    return 0;
}
