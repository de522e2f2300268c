// testDecoder() of support/decoder.h in the Windows build: the code-page decoder.
#include "support/decoder.h"

#include "platform/win32/win32_services.h"

namespace test_support {

const platform::TextDecoder& testDecoder() {
    static const auto decoder = platform::makeWin32TextDecoder();
    return *decoder;
}

} // namespace test_support
