// The real services of the backend that the tests are built with, for the
// stand-ins that read the copy and decode texts the way the program does.
#pragma once

#include "platform/services.h"

#include <memory>

namespace test_support {

/// The backend's local store (only its careful read is used by the tests).
std::unique_ptr<platform::LocalStore> makeBackendStore();
/// The backend's text decoder.
std::unique_ptr<platform::TextDecoder> makeBackendDecoder();

} // namespace test_support
