/*
 * Makes the Qt text decoder on the first call and hands out that one object from then on.
 */
#include "support/decoder.h"

#include "platform/linux/linux_services.h"

namespace test_support {

const platform::TextDecoder& testDecoder() {
    static const auto decoder = platform::makeQtTextDecoder();
    return *decoder;
}

} // namespace test_support
