/*
 * Turns a command line with arguments into a finished answer, a status and the texts to print;
 * nothing here writes or exits, so that is left to the caller. answerCommandLine goes over the
 * arguments twice: first for one that is no known option, then the first argument picks the
 * answer. asksForHelp is the test for help in both passes, so a spelling added there is accepted
 * and answered alike. The edition supplies the executable's name and the title used in the texts.
 */
#include "command_line.h"

#include "build_config.h"

#include <algorithm>

namespace program {
namespace {

constexpr std::string_view help_option = "--help";
constexpr std::string_view version_option = "--version";
#ifdef _WIN32
// Windows' own way of asking a program for help, beside the long option.
constexpr std::string_view windows_help_option = "/?";
#endif

bool asksForHelp(std::string_view argument) {
#ifdef _WIN32
    if (argument == windows_help_option)
        return true;
#endif
    return argument == help_option;
}

#ifdef _WIN32
// The exit statuses are spelled out as plain text here and in the other helpText, so a change to
// usage_status has to be made in both texts by hand.
std::string helpText(const feed::Edition& edition) {
    const std::string executable(edition.executable);
    return "Usage: " + executable + " [--help | /? | --version]\n" +
           "Shows the newest items of the " + std::string(edition.display_title) +
           " web site's news feed.\n"
           "A click on an item's title opens it in the web browser.\n"
           "\n"
           "Options:\n"
           "  --help, /?  show this help and exit\n"
           "  --version   show the version and exit\n"
           "\n"
           "Files:\n"
           "  %LOCALAPPDATA%\\" +
           build_config::company_name + "\\" + executable +
           "\\feed.xml\n"
           "      the feed as last downloaded, shown when the site cannot be reached\n"
           "\n"
           "Exit status:\n"
           "  0  the window has been closed\n"
           "  1  the news cannot be shown\n"
           "  2  the command line is wrong\n";
}
#else
// "/?" is not offered here: outside Windows asksForHelp refuses it, and it is answered as an
// unexpected argument.
std::string helpText(const feed::Edition& edition) {
    const std::string executable(edition.executable);
    return "Usage: " + executable + " [--help | --version]\n" + "Shows the newest items of the " +
           std::string(edition.display_title) +
           " web site's news feed.\n"
           "A click on an item's title opens it in the web browser.\n"
           "\n"
           "Options:\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n"
           "\n"
           "Files:\n"
           "  $XDG_CACHE_HOME/" +
           build_config::company_name + "/" + executable +
           "/feed.xml (by default under ~/.cache)\n"
           "      the feed as last downloaded, shown when the site cannot be reached\n"
           "\n"
           "Exit status:\n"
           "  0  the window has been closed\n"
           "  1  the news cannot be shown, or the display cannot be opened\n"
           "  2  the command line is wrong\n";
}
#endif

} // namespace

std::optional<CommandLineAnswer> answerCommandLine(std::span<const std::string_view> arguments,
                                                   const feed::Edition& edition) {
    if (arguments.empty())
        return std::nullopt;
    const std::string executable(edition.executable);
    // The whole line is searched before any option is answered, so a wrong argument wins even
    // behind a good one: "--help news" ends with status 2 and names 'news', and no help is shown.
    const auto wrong = std::find_if(arguments.begin(), arguments.end(), [](std::string_view arg) {
        return !asksForHelp(arg) && arg != version_option;
    });
    if (wrong != arguments.end()) {
#ifdef _WIN32
        const bool option = wrong->starts_with('-') || wrong->starts_with('/');
#else
        // A leading '/' is no sign of an option here, as it starts an absolute path: "/tmp" is an
        // unexpected argument, "-x" an unknown option.
        const bool option = wrong->starts_with('-');
#endif
        const std::string what = option ? "unknown option" : "unexpected argument";
        return CommandLineAnswer{usage_status,
                                 {},
                                 executable + ": " + what + " '" + std::string(*wrong) +
                                     "'\nTry '" + executable + " --help'.\n"};
    }
    // Every argument is a known option by now, so a first one that does not ask for help can only
    // be --version. Later ones are ignored: "--version --help" shows the version.
    if (asksForHelp(arguments.front()))
        return CommandLineAnswer{0, helpText(edition), {}};
    return CommandLineAnswer{0,
                             std::string(build_config::product_name) + " " +
                                 build_config::version_text + " (" +
                                 std::string(edition.display_title) + ")\n",
                             {}};
}

} // namespace program
