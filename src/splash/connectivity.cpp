#include "splash/connectivity.h"

namespace splash {

bool CheckInternetConnection(platform::Connectivity& connectivity) {
    // The service keeps the Windows call's contract, where only 1 is a yes;
    // a plain truth test would count 2 or -1 as connected.
    return connectivity.connectedState() == 1;
}

} // namespace splash
