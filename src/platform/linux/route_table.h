// The kernel's routing tables, all of them (main, local and any table that a
// policy rule leads to), as rtnetlink dumps them, read for one question: is
// there a default route that leads off this machine. The connectivity backend
// asks the kernel for the dump (RTM_GETROUTE, IPv4 and IPv6) and hands each
// datagram of the answer here; the function only looks at the bytes, so tests
// hand in messages of their own.
#pragma once

#include <cstddef>
#include <span>

namespace platform {

/// What one datagram of the answer to an RTM_GETROUTE dump says.
struct RouteDumpReading {
    /// A default route that leads out was among its routes.
    bool default_route = false;
    /// The dump ends here (NLMSG_DONE, NLMSG_ERROR, or bytes that are no netlink
    /// message, after which nothing can be trusted): no datagram follows to be read.
    bool done = false;
};

/// Reads the netlink messages of `datagram`. A default route is an IPv4 or IPv6 route
/// (RTM_NEWROUTE) of destination length 0 and type RTN_UNICAST, in any table, whose
/// next hop is not dead (RTNH_F_DEAD) and goes out through a device other than the one of
/// index `loopback_index`; with several next hops (RTA_MULTIPATH) one such is enough; one
/// that names no device at all (a next-hop object) counts. Unreachable, blackhole and
/// prohibit routes never count, nor multicast routing entries. Messages after the end of
/// the dump are not read; an empty datagram says nothing.
RouteDumpReading readRouteDump(std::span<const std::byte> datagram, int loopback_index);

} // namespace platform
