// The files beside the copy on Windows, for the download transaction.
#pragma once

#include "download/transaction.h"

#include <memory>

namespace platform {

/// Temporary files held open, without sharing but for deletion, until they are renamed or
/// removed, so that one no process holds was left by a killed run and goes at once; stamps
/// from the open file (volume serial number, file index, size and last write time, which a
/// temporary file states before its stamp is taken).
std::unique_ptr<download::LocalFiles> makeWin32LocalFiles();

} // namespace platform
