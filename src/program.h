// The program of one edition: the four windows made known to the window
// system, and the start with the edition's own splash window.
#pragma once

#include "platform/window_system.h"

#include <string_view>

namespace program {

/// Defines frmMain and the three splash windows.
void defineWindows(platform::WindowSystem& system);

/// Runs the edition that starts with `startup_window`; returns the exit status. A command
/// line with arguments is answered before any window system starts (command_line.h); an
/// answer that cannot be written out in full (a full disk, standard output closed) is
/// reported on standard error as a write error, and the status is 1.
/// A window that starts no edition of the table is a fault of the build: it is
/// reported on standard error and the status is 1.
int run(int argc, char** argv, std::string_view startup_window);

} // namespace program
