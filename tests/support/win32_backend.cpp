/*
 * Backs the tests' store and decoder factories with the Windows services, each returned for the
 * caller to own.
 */
#include "support/backend.h"

#include "platform/win32_services.h"

namespace test_support {

std::unique_ptr<platform::LocalStore> makeBackendStore() {
    return platform::makeLocalAppDataStore("Tavistel", "tests");
}

std::unique_ptr<platform::TextDecoder> makeBackendDecoder() {
    return platform::makeWin32TextDecoder();
}

} // namespace test_support
