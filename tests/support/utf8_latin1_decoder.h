// A decoder for tests that run without a toolkit: it knows the two encodings
// that the windows' tests feed it, and nothing more. Feeds in other encodings
// are tested with the Linux backend's decoder (support/linux_folder_store.h).
#pragma once

#include "platform/services.h"

#include <memory>

namespace test_support {

/// "UTF-8" and "ISO-8859-1" (in any case) are known and read ASCII as ASCII; every other
/// name is unknown and reads as UTF-8. Invalid UTF-8 becomes one U+FFFD for each maximal
/// part of a sequence that could have begun a character; with `cut`, an incomplete but so
/// far valid character at the end is dropped instead.
std::unique_ptr<platform::TextDecoder> makeUtf8Latin1Decoder();

} // namespace test_support
