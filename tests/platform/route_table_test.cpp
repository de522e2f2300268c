/*
 * Hands route tables written as text to the IPv4 and IPv6 default-route checks and compares each
 * answer with the expected one. Two builders lay out a row from the fields that vary, constants
 * hold the rows used repeatedly, and each case joins such pieces into a whole table. The constants
 * are built at start-up in the order they stand, so each must stay below those it uses.
 */
#include "platform/route_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Tables in the kernel's own layout. Flags: 0x0001 up, 0x0002 via a gateway,
// 0x0004 host route, 0x0200 reject, 0x00200000 and 0x80000000 the kernel's own
// entries.

const std::string kV4Heading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask"
                               "\t\tMTU\tWindow\tIRTT                                       "
                               "                \n";

std::string v4Row(const std::string& device, const std::string& destination,
                  const std::string& gateway, const std::string& flags, const std::string& mask) {
    // The zeros before the mask fall under RefCnt, Use and Metric, those after it under MTU,
    // Window and IRTT.
    return device + "\t" + destination + "\t" + gateway + "\t" + flags + "\t0\t0\t0\t" + mask +
           "\t0\t0\t0                                                                   \n";
}

// Flags 0003 are up plus gateway; the zero mask makes the zero destination cover every address.
const std::string kV4Default = v4Row("eth0", "00000000", "010200C0", "0003", "00000000");
const std::string kV4Subnet = v4Row("eth0", "000200C0", "00000000", "0001", "00FFFFFF");

// Unlike in IPv4, addresses are 32 hex digits in reading order, there is no heading, and the
// device comes last. The prefix length is hex too: 40 means 64 bits, 80 means 128. The zeros after
// it are the source address and its prefix length.
std::string v6Row(const std::string& destination, const std::string& prefix_length,
                  const std::string& next_hop, const std::string& flags,
                  const std::string& device) {
    return destination + " " + prefix_length + " 00000000000000000000000000000000 00 " + next_hop +
           " 00000400 00000001 00000000 " + flags + "     " + device + "\n";
}

const std::string kV6Any = "00000000000000000000000000000000";
const std::string kV6Default =
    v6Row(kV6Any, "00", "fd000000000000000000000000000001", "00000003", "eth0");
const std::string kV6Subnet =
    v6Row("fd000000000000000000000000000000", "40", kV6Any, "00000001", "eth0");
// The entry the kernel keeps in every namespace, IPv6 up or not.
const std::string kV6KernelUnreachable = v6Row(kV6Any, "00", kV6Any, "00200200", "lo");

struct TableCase {
    const char* name;
    std::string table;
    bool has_default_route;
};

// The name alone names the case, in gtest's output and in ctest's test names.
std::ostream& operator<<(std::ostream& out, const TableCase& c) {
    return out << c.name;
}

// gtest accepts only unique names of letters and digits here, so a new case must be named
// accordingly.
std::string caseName(const ::testing::TestParamInfo<TableCase>& info) {
    return info.param.name;
}

class IPv4RouteTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(IPv4RouteTable, FindsDefaultRoute) {
    EXPECT_EQ(platform::hasDefaultRouteV4(GetParam().table), GetParam().has_default_route);
}

// Several rows come close to a default route: 0002 has the gateway bit but not up, 0201 and 0203
// add reject to up, and the blackhole row has ordinary flags, so only its device * sets it apart.
// Among the malformed fields, the mask -0 matters because strtoul would read it as zero, as in a
// real default. The last case requires bad lines to be skipped without ending the search.
INSTANTIATE_TEST_SUITE_P(
    Tables, IPv4RouteTable,
    ::testing::Values(
        TableCase{"DefaultViaGateway", kV4Heading + kV4Default, true},
        TableCase{"DefaultAfterSubnet", kV4Heading + kV4Subnet + kV4Default, true},
        TableCase{"DeviceDefaultWithoutGateway",
                  kV4Heading + v4Row("ppp0", "00000000", "00000000", "0001", "00000000"), true},
        TableCase{"LastLineWithoutNewline",
                  kV4Heading + kV4Default.substr(0, kV4Default.size() - 1), true},
        TableCase{"Empty", "", false}, TableCase{"HeadingOnly", kV4Heading, false},
        TableCase{"SubnetOnly", kV4Heading + kV4Subnet, false},
        TableCase{"HostRouteOnly",
                  kV4Heading + v4Row("eth0", "0100000A", "00000000", "0005", "FFFFFFFF"), false},
        // 0.0.0.0/8: the destination alone is not enough.
        TableCase{"ZeroDestinationNarrowMask",
                  kV4Heading + v4Row("eth0", "00000000", "00000000", "0001", "000000FF"), false},
        TableCase{"DefaultNotUp",
                  kV4Heading + v4Row("eth0", "00000000", "010200C0", "0002", "00000000"), false},
        TableCase{"DefaultOnLoopback",
                  kV4Heading + v4Row("lo", "00000000", "00000000", "0001", "00000000"), false},
        // `ip route add unreachable default` and `... blackhole default`.
        TableCase{"UnreachableDefault",
                  kV4Heading + v4Row("*", "00000000", "00000000", "0201", "00000000"), false},
        TableCase{"RejectDefaultOnDevice",
                  kV4Heading + v4Row("eth0", "00000000", "010200C0", "0203", "00000000"), false},
        TableCase{"BlackholeDefault",
                  kV4Heading + v4Row("*", "00000000", "00000000", "0001", "00000000"), false},
        TableCase{"MalformedLinesOnly",
                  kV4Heading + "eth0\t00000000\t010200C0\t0003\n" +
                      v4Row("eth0", "00000000", "010200C0", "00x3", "00000000") +
                      v4Row("eth0", "0000000G", "010200C0", "0003", "00000000") +
                      v4Row("eth0", "00000000", "010200C0", "0003", "-0") + "garbage\n\n",
                  false},
        TableCase{"MalformedLinesBeforeDefault",
                  kV4Heading + "eth0\t00000000\n" + "\t \n" + "not a route at all\n" + kV4Default,
                  true}),
    caseName);

class IPv6RouteTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(IPv6RouteTable, FindsDefaultRoute) {
    EXPECT_EQ(platform::hasDefaultRouteV6(GetParam().table), GetParam().has_default_route);
}

// The kernel's own entry has a default's destination and prefix, but its flags 00200200 mean
// reject without up. Placing it on both sides of a real default shows that neither the first nor
// the last such row may decide alone. The malformed rows stop after the metric, have a z in the
// flags, a destination one digit short, or the prefix length 0x, which strtoul in base 16 would
// take as zero.
INSTANTIATE_TEST_SUITE_P(
    Tables, IPv6RouteTable,
    ::testing::Values(
        TableCase{"DefaultViaRouter", kV6Default, true},
        TableCase{"DefaultBetweenKernelEntries",
                  kV6Subnet + kV6KernelUnreachable + kV6Default + kV6KernelUnreachable, true},
        TableCase{"DeviceDefaultWithoutRouter", v6Row(kV6Any, "00", kV6Any, "00000001", "wg0"),
                  true},
        TableCase{"Empty", "", false},
        // A fresh namespace with loopback up, as the kernel prints it.
        TableCase{"LoopbackOnly",
                  kV6KernelUnreachable +
                      v6Row("00000000000000000000000000000001", "80", kV6Any, "80200001", "lo") +
                      kV6KernelUnreachable,
                  false},
        TableCase{"SubnetOnly", kV6Subnet, false},
        TableCase{"HostRouteOnly",
                  v6Row("fd000000000000000000000000000002", "80", kV6Any, "80200001", "eth0"),
                  false},
        // ::/8: the destination alone is not enough.
        TableCase{"ZeroDestinationLongerPrefix", v6Row(kV6Any, "08", kV6Any, "00000001", "eth0"),
                  false},
        TableCase{"DefaultNotUp",
                  v6Row(kV6Any, "00", "fd000000000000000000000000000001", "00000002", "eth0"),
                  false},
        TableCase{"DefaultOnLoopback", v6Row(kV6Any, "00", kV6Any, "00000001", "lo"), false},
        TableCase{"RejectDefaultOnDevice", v6Row(kV6Any, "00", kV6Any, "00000201", "eth0"), false},
        TableCase{"MalformedLinesOnly",
                  kV6Any + " 00 " + kV6Any + " 00 " + kV6Any + " 00000400\n" +
                      v6Row(kV6Any, "00", kV6Any, "0000000z", "eth0") +
                      v6Row("0000000000000000000000000000000", "00", kV6Any, "00000003", "eth0") +
                      v6Row(kV6Any, "0x", kV6Any, "00000003", "eth0") + "garbage\n",
                  false},
        TableCase{"MalformedLinesBeforeDefault", "garbage\n \n" + kV6Default, true}),
    caseName);

} // namespace
