// The start of a program on this build's backend: the backend makes its
// application object, the real services and its window system, lets the
// program make its windows known, and runs the start-up window until no
// window is left. Each backend implements runApplication once
// (qt_application.cpp on Linux); the core never sees the toolkit.
#pragma once

#include "platform/window_system.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

/// Who the running program is, as the desktop and the web site see it.
struct ProgramIdentity {
    std::string executable; ///< "wendryworks": the cache folder, the desktop entry's id
    std::string title;      ///< "Wendry Works": the report of an untrapped error
    std::string user_agent; ///< sent with every download
};

/// Shows the answer to a command line where this system's user reads it, before the program
/// writes it to its standard streams. On Windows an edition is a windowed program with no
/// console of its own: started from a console it writes there (its standard streams are
/// reopened on it unless they already lead somewhere, a file or a pipe); started with no
/// console and no streams at all, it shows `out` and `err` in a message box titled `title`
/// and returns true, and nothing is to be written. False: the standard streams are to be used.
bool showCommandLineAnswer(std::string_view title, std::string_view out, std::string_view err);

/// Runs the program: `define` makes its windows known, then `startup` is loaded
/// and shown. Returns the exit status: 0 when the last window has closed, 1
/// after an untrapped error or when no window system can be started.
int runApplication(int argc, char** argv, const ProgramIdentity& identity,
                   const std::function<void(WindowSystem&)>& define, std::string_view startup);

} // namespace platform
