// The kernel's routing tables as /proc/net/route and /proc/net/ipv6_route print
// them, read for one question: is there a default route that leads off this
// machine. The connectivity backend reads the two files and hands their text
// here; the functions only look at the text, so tests hand in tables of their own.
#pragma once

#include <string_view>

namespace platform {

/// True when the text of /proc/net/route holds a default route (destination and
/// mask 0) that is up (RTF_UP), not a reject route (RTF_REJECT) and goes out
/// through a device other than "lo" or "*" (no device, as for a blackhole).
/// The heading line and lines that do not parse are skipped; empty text is false.
bool hasDefaultRouteV4(std::string_view proc_net_route);

/// True when the text of /proc/net/ipv6_route holds a route to ::/0 under the same
/// conditions; the kernel's own unreachable ::/0 entries on "lo" never count.
/// Lines that do not parse are skipped; empty text is false.
bool hasDefaultRouteV6(std::string_view proc_net_ipv6_route);

} // namespace platform
