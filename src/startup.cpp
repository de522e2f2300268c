// The start of an edition, kept apart from the window definitions so that the
// tests can make the windows known without starting a backend.
#include "program.h"

#include "build_config.h"
#include "command_line.h"
#include "feed/edition.h"
#include "platform/application.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace program {
namespace {

/// Puts `text` on standard output and flushes it there, so that a failed write is seen
/// while the program can still say so: the errno of the failure, 0 when all of it went out.
int writeOut(const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) == EOF)
        return errno != 0 ? errno : EIO;
    return 0;
}

} // namespace

int run(int argc, char** argv, std::string_view startup_window) {
    const feed::Edition* edition = feed::editionStartedBy(startup_window);
    if (!edition) {
        std::fprintf(stderr, "no edition starts with the window %.*s\n",
                     static_cast<int>(startup_window.size()), startup_window.data());
        return 1;
    }
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    if (const auto answer = answerCommandLine(arguments, *edition)) {
        if (platform::showCommandLineAnswer(edition->display_title, answer->out, answer->err))
            return answer->status;
        // Text that never reached its reader (a full disk, a closed output) is an
        // error of its own, as with the standard tools, not a silent success.
        if (const int error = writeOut(answer->out); error != 0) {
            std::fprintf(stderr, "%.*s: write error: %s\n",
                         static_cast<int>(edition->executable.size()), edition->executable.data(),
                         std::strerror(error));
            return 1;
        }
        std::fputs(answer->err.c_str(), stderr);
        return answer->status;
    }
    const std::string title(edition->display_title);
    const platform::ProgramIdentity identity{
        .executable = std::string(edition->executable),
        .title = title,
        .user_agent = std::string(build_config::product_name) + "/" + build_config::version_text +
                      " (" + title + ")",
    };
    return platform::runApplication(argc, argv, identity, defineWindows, startup_window);
}

} // namespace program
