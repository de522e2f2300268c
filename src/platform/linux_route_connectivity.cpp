// Connectivity from the kernel's routing tables: the machine counts as connected
// when it has a default route, IPv4 or IPv6, which is the closest match to the
// question "is there a way out to the Internet" that the splash asks. Each
// answer reads the tables afresh from /proc; nothing is kept between calls.
#include "platform/route_table.h"

#include "platform/linux_services.h"

#include <net/route.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace platform {
namespace {

// Splits a line at runs of blanks and tabs into the first `N` fields; returns
// false when the line has fewer.
template <std::size_t N>
bool splitFields(std::string_view line, std::array<std::string_view, N>& fields) {
    constexpr std::string_view kBlanks = " \t";
    std::size_t position = 0;
    for (std::string_view& field : fields) {
        const std::size_t start = line.find_first_not_of(kBlanks, position);
        if (start == std::string_view::npos)
            return false;
        position = std::min(line.find_first_of(kBlanks, start), line.size());
        field = line.substr(start, position - start);
    }
    return true;
}

// The whole field as a hexadecimal number; nothing for anything else.
std::optional<std::uint32_t> parseHex(std::string_view field) {
    std::uint32_t value = 0;
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value, 16);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

// A default route leads off the machine only through a real device: "lo" loops
// back and "*" is the kernel's name for no device at all.
bool leadsOut(std::uint32_t flags, std::string_view device) {
    return (flags & RTF_UP) != 0 && (flags & RTF_REJECT) == 0 && device != "lo" && device != "*";
}

template <typename IsDefaultRoute>
bool anyLine(std::string_view table, IsDefaultRoute isDefaultRoute) {
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        if (isDefaultRoute(table.substr(0, end)))
            return true;
        table.remove_prefix(std::min(end + 1, table.size()));
    }
    return false;
}

// An unreadable table (no /proc, IPv6 switched off) holds no route.
std::string readTable(const char* path) {
    std::ifstream file(path);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class RouteTableConnectivity : public Connectivity {
public:
    int connectedState() override {
        const bool connected = hasDefaultRouteV4(readTable("/proc/net/route")) ||
                               hasDefaultRouteV6(readTable("/proc/net/ipv6_route"));
        return connected ? 1 : 0;
    }
};

} // namespace

bool hasDefaultRouteV4(std::string_view proc_net_route) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the heading
    // line fails the number parse like any other malformed line.
    return anyLine(proc_net_route, [](std::string_view line) {
        std::array<std::string_view, 8> fields;
        if (!splitFields(line, fields))
            return false;
        const auto destination = parseHex(fields[1]);
        const auto flags = parseHex(fields[3]);
        const auto mask = parseHex(fields[7]);
        return destination == 0u && mask == 0u && flags && leadsOut(*flags, fields[0]);
    });
}

bool hasDefaultRouteV6(std::string_view proc_net_ipv6_route) {
    // Destination, its prefix length, source, its prefix length, next hop,
    // metric, reference count, use count, flags, device.
    return anyLine(proc_net_ipv6_route, [](std::string_view line) {
        std::array<std::string_view, 10> fields;
        if (!splitFields(line, fields))
            return false;
        const bool any_destination =
            fields[0] == std::string_view("00000000000000000000000000000000");
        const auto prefix_length = parseHex(fields[1]);
        const auto flags = parseHex(fields[8]);
        return any_destination && prefix_length == 0u && flags && leadsOut(*flags, fields[9]);
    });
}

std::unique_ptr<Connectivity> makeRouteTableConnectivity() {
    return std::make_unique<RouteTableConnectivity>();
}

} // namespace platform
