// The splash window's question before it starts: is the machine online?
#pragma once

#include "platform/services.h"

namespace splash {

/// Asks `connectivity` once. True only when it answers exactly 1; 0 and every
/// other value (2, -1, ...) give false. Raises nothing of its own: whatever
/// the service throws passes to the caller unchanged.
bool CheckInternetConnection(platform::Connectivity& connectivity);

} // namespace splash
