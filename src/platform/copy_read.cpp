/*
 * Gathers a file in memory chunk by chunk through the caller's read function; a failure or an
 * excess discards what was gathered.
 */
#include "platform/copy_read.h"

namespace platform {

CopyRead
readCopyBounded(std::uint64_t size, std::uint64_t max_bytes,
                const std::function<ChunkRead(char* buffer, std::size_t capacity)>& read_chunk) {
    if (size > max_bytes)
        return {CopyReadStatus::TooLarge, {}, std::to_string(size) + " bytes"};
    CopyRead result{CopyReadStatus::Read, {}, {}};
    // Only after the check above, so a huge stated size cannot force a huge allocation.
    result.bytes.reserve(static_cast<std::size_t>(size));
    char buffer[64 * 1024];
    while (true) {
        const ChunkRead chunk = read_chunk(buffer, sizeof buffer);
        if (chunk.failure)
            return {CopyReadStatus::Failed, {}, *chunk.failure};
        if (chunk.got == 0)
            return result;
        // Tested before appending: with a limit of 100 and 90 held, 10 more pass, 11 do not.
        if (result.bytes.size() + chunk.got > max_bytes)
            return {
                CopyReadStatus::TooLarge, {}, "more than " + std::to_string(max_bytes) + " bytes"};
        result.bytes.append(buffer, chunk.got);
    }
}

} // namespace platform
