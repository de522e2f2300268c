// The program of one edition: the four windows made known to the window
// system, and the start with the edition's own splash window.
#pragma once

#include "platform/window_system.h"

#include <string_view>

namespace program {

/// Defines frmMain and the three splash windows.
void defineWindows(platform::WindowSystem& system);

/// Runs the edition that starts with `startup_window` (one of the three splash
/// windows); returns the exit status.
int run(int argc, char** argv, std::string_view startup_window);

} // namespace program
