// Connectivity from the kernel's routing tables: the machine counts as connected
// when it has a default route, IPv4 or IPv6, in any of its tables, which is the
// closest match to the question "is there a way out to the Internet" that the
// splash asks. A default route that only a policy rule leads to (a VPN's table,
// say) counts as much as one in the main table, so the tables are read over
// rtnetlink, which shows them all. Each answer asks the kernel afresh; nothing
// is kept between calls.
#include "platform/linux/route_table.h"

#include "platform/linux/linux_services.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

/// A copy of the `T` at `offset` in `bytes`, which netlink does not promise to align
/// for every reader; nothing when the bytes end before it does.
template <typename T>
std::optional<T> readAt(std::span<const std::byte> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

/// True when one of the next hops in the payload of an RTA_MULTIPATH attribute is alive
/// and goes out through a device other than the loopback.
bool anyHopLeadsOut(std::span<const std::byte> hops, int loopback_index) {
    std::size_t at = 0;
    while (const auto hop = readAt<rtnexthop>(hops, at)) {
        if (hop->rtnh_len < sizeof(rtnexthop))
            return false;
        if ((hop->rtnh_flags & RTNH_F_DEAD) == 0 && hop->rtnh_ifindex != loopback_index)
            return true;
        at += RTNH_ALIGN(hop->rtnh_len);
    }
    return false;
}

/// True when the RTM_NEWROUTE message's payload is a default route that leads out.
bool isDefaultRouteOut(std::span<const std::byte> payload, int loopback_index) {
    const auto route = readAt<rtmsg>(payload, 0);
    if (!route || (route->rtm_family != AF_INET && route->rtm_family != AF_INET6) ||
        route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST ||
        (route->rtm_flags & RTNH_F_DEAD) != 0)
        return false;
    std::optional<bool> leads_out; // nothing yet: no attribute has named a device
    std::size_t at = NLMSG_ALIGN(sizeof(rtmsg));
    while (const auto attribute = readAt<rtattr>(payload, at)) {
        if (attribute->rta_len < sizeof(rtattr) || attribute->rta_len > payload.size() - at)
            return false;
        const std::span<const std::byte> value =
            payload.subspan(at + RTA_LENGTH(0), attribute->rta_len - RTA_LENGTH(0));
        if (attribute->rta_type == RTA_OIF) {
            const auto device = readAt<std::uint32_t>(value, 0);
            if (!device)
                return false;
            leads_out = static_cast<int>(*device) != loopback_index;
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            leads_out = anyHopLeadsOut(value, loopback_index);
        }
        at += RTA_ALIGN(attribute->rta_len);
    }
    return leads_out.value_or(true);
}

/// The default route leading out, over the rtnetlink socket `socket_fd`: every table
/// of every family asked for in one dump.
bool dumpHasDefaultRoute(int socket_fd, int loopback_index) {
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_UNSPEC;
    if (::send(socket_fd, &request, sizeof(request), 0) < 0)
        return false;
    // Larger than any one datagram of a dump, whatever the page size.
    std::vector<std::byte> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::recv(socket_fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        const RouteDumpReading reading =
            readRouteDump(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(got)),
                          loopback_index);
        if (reading.default_route)
            return true;
        if (reading.done)
            return false;
    }
}

class RouteTableConnectivity : public Connectivity {
public:
    int connectedState() override {
        // A kernel without rtnetlink has no routes to offer either.
        const int socket_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socket_fd < 0)
            return 0;
        const int loopback_index = static_cast<int>(::if_nametoindex("lo"));
        const bool connected = dumpHasDefaultRoute(socket_fd, loopback_index);
        ::close(socket_fd);
        return connected ? 1 : 0;
    }
};

} // namespace

RouteDumpReading readRouteDump(std::span<const std::byte> datagram, int loopback_index) {
    RouteDumpReading reading;
    std::size_t at = 0;
    while (at < datagram.size()) {
        const auto header = readAt<nlmsghdr>(datagram, at);
        if (!header || header->nlmsg_len < sizeof(nlmsghdr) ||
            header->nlmsg_len > datagram.size() - at) {
            reading.done = true;
            return reading;
        }
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
            reading.done = true;
            return reading;
        }
        if (header->nlmsg_type == RTM_NEWROUTE &&
            isDefaultRouteOut(datagram.subspan(at + NLMSG_HDRLEN, header->nlmsg_len - NLMSG_HDRLEN),
                              loopback_index))
            reading.default_route = true;
        at += NLMSG_ALIGN(header->nlmsg_len);
    }
    return reading;
}

std::unique_ptr<Connectivity> makeRouteTableConnectivity() {
    return std::make_unique<RouteTableConnectivity>();
}

} // namespace platform
