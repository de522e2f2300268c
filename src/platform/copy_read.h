// What every local store does alike when it reads the copy: the size limit,
// checked against the size the system states and again against what the
// reads deliver, since the file may change while it is read.
#pragma once

#include "platform/services.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

/// One read of the open copy: how many bytes it put in the buffer (0 at the end of the
/// file), or the system's words when it failed.
struct ChunkRead {
    std::size_t got = 0;
    std::optional<std::string> failure;
};

/// Reads an open regular file whose stated size is `size` through `read_chunk`, keeping
/// at most `max_bytes`: TooLarge, with nothing read, when the stated size is above the
/// limit, and TooLarge too when the reads deliver more than the limit all the same;
/// Failed with the system's words when a read fails; otherwise Read with every byte
/// delivered up to the end.
CopyRead
readCopyBounded(std::uint64_t size, std::uint64_t max_bytes,
                const std::function<ChunkRead(char* buffer, std::size_t capacity)>& read_chunk);

} // namespace platform
