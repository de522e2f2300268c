// Asks the program's connectivity backend once and prints its answer,
// "connected" or "offline", for the tests that set up a network namespace
// around it.
#include "platform/linux/linux_services.h"

#include <cstdio>

int main() {
    const bool connected = platform::makeRouteTableConnectivity()->connectedState() != 0;
    std::puts(connected ? "connected" : "offline");
    return 0;
}
