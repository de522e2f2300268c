// The text decoder that the tests of the feed's texts use.
#pragma once

#include "platform/services.h"

namespace test_support {

/// The decoder of the backend the tests are built with, which knows every encoding the
/// tests use (support/decoder.cpp on Linux, support/win32_decoder.cpp on Windows).
const platform::TextDecoder& testDecoder();

} // namespace test_support
