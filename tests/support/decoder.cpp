#include "support/decoder.h"

#include "support/backend.h"

namespace test_support {

const platform::TextDecoder& testDecoder() {
    static const auto decoder = makeBackendDecoder();
    return *decoder;
}

} // namespace test_support
