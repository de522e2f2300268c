// The files beside the copy on a POSIX system, for the download transaction.
#pragma once

#include "download/transaction.h"

#include <chrono>
#include <memory>

namespace platform {

/// Temporary files made with mkstemp (readable by their owner only) and removed, while they
/// live, when SIGTERM, SIGINT or SIGHUP ends the process; stamps from stat (device, inode,
/// size, modification time in nanoseconds). A temporary file last written longer than
/// `stale_after` ago is taken as left by a killed run: a download ends within its time limit
/// of its last write.
std::unique_ptr<download::LocalFiles> makePosixLocalFiles(std::chrono::seconds stale_after);

} // namespace platform
