/*
 * Gives tests that name no backend the Linux one: the XDG store and the Qt decoder.
 */
#include "support/backend.h"

#include "platform/linux_services.h"

namespace test_support {

std::unique_ptr<platform::LocalStore> makeBackendStore() {
    return platform::makeXdgLocalStore("Tavistel", "tests");
}

std::unique_ptr<platform::TextDecoder> makeBackendDecoder() {
    return platform::makeQtTextDecoder();
}

} // namespace test_support
