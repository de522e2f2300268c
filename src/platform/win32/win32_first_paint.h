// The program's first window on the screen before the first download's helper
// process starts. Under Wine a process started while the splash is being made
// delays the splash's first map by some 15 % (the new process and the window
// share the one wineserver); the download loses only the moments until that
// first paint.
#pragma once

#include "platform/services.h"

#include <chrono>
#include <memory>

namespace platform {

/// Marks that a window of the program has been painted; the first call lets
/// the downloads that wait for it go on, later ones cost nothing.
void firstPaintDone();

/// `downloader`, each of whose downloads first waits until firstPaintDone has
/// been called, or `patience` has passed (a program that paints no window
/// still downloads), or a stop is asked for.
std::unique_ptr<Downloader> startingAfterFirstPaint(std::unique_ptr<Downloader> downloader,
                                                    std::chrono::milliseconds patience);

} // namespace platform
