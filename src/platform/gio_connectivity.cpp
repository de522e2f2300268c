// Connectivity as the desktop sees it, through GIO's network monitor. The
// monitor counts the machine as connected when the routing table holds a
// default route (IPv4 or IPv6), which is the closest match to the question
// "is there a way out to the Internet" that the splash asks.
#include "platform/services.h"

// GIO stays in this file: its headers use `signals` as an identifier, which
// clashes with Qt's keyword macro.
#include <gio/gio.h>

namespace platform {
namespace {

class GioConnectivity : public Connectivity {
public:
    int connectedState() override {
        // The default monitor is GIO's process-wide singleton, owned by GIO and
        // never released here. The netlink monitor dumps the routing table
        // synchronously while it is created, so the very first answer is
        // already right; iterating the default GMainContext to wait for it
        // would also run Qt's pending events, because Qt's dispatcher shares
        // that context.
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        return g_network_monitor_get_network_available(monitor) ? 1 : 0;
    }
};

} // namespace

std::unique_ptr<Connectivity> makeGioConnectivity() {
    return std::make_unique<GioConnectivity>();
}

} // namespace platform
