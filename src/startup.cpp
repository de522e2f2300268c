// The start of an edition, kept apart from the window definitions so that the
// tests can make the windows known without starting a backend.
#include "program.h"

#include "build_config.h"
#include "command_line.h"
#include "feed/edition.h"
#include "platform/application.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace program {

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
        std::fputs(answer->out.c_str(), stdout);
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
