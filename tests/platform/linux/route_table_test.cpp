/*
 * Checks how platform::readRouteDump judges the datagrams of a route dump, and what a probe
 * program prints about routes that a real kernel holds. The first half builds datagrams from small
 * pieces: attributes go into a route, a route into a message, and messages are joined with +, then
 * each case compares the two flags of the reading with the expected ones. The second half passes
 * shell scripts to inNamespace, which runs them in a fresh network namespace and hands back exit
 * status and output. Those cases are skipped where no such namespace can be made.
 */
#include "platform/linux/route_table.h"

#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Datagrams as the kernel writes them in answer to a route dump, every message
// and attribute at its aligned place.

constexpr int loopback = 1;
// Just loopback's index is handed to readRouteDump, so 2 and 7 count there as devices that are not
// loopback.
constexpr int ethernet = 2;
constexpr int tunnel = 7;
// Neither the main table (254) nor the local one (255); the namespace cases use the same number in
// their ip commands.
constexpr unsigned char policy_table = 100;

using Bytes = std::vector<std::byte>;

// Copies the object's own bytes, in the host's byte order as netlink has them. memcpy is needed
// because the end of the buffer need not be aligned for T, and T must be trivially copyable.
template <typename T> void append(Bytes& out, const T& value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Rounds the size up to a multiple of alignment and fills with zero bytes: with 4, a size of 5
// becomes 8 and 8 stays 8.
void pad(Bytes& out, std::size_t alignment) {
    out.resize((out.size() + alignment - 1) / alignment * alignment);
}

// The length in the header counts header and value but not the padding, as the kernel writes it: a
// 4-byte value gives 8, a 1-byte value gives 5 in a buffer of 8 bytes.
Bytes attribute(unsigned short type, const Bytes& value) {
    Bytes out;
    append(out, rtattr{.rta_len = static_cast<unsigned short>(RTA_LENGTH(value.size())),
                       .rta_type = type});
    out.insert(out.end(), value.begin(), value.end());
    pad(out, RTA_ALIGNTO);
    return out;
}

Bytes u32(std::uint32_t value) {
    Bytes out;
    append(out, value);
    return out;
}

Bytes device(int index) {
    return attribute(RTA_OIF, u32(static_cast<std::uint32_t>(index)));
}

Bytes gateway4() {
    return attribute(RTA_GATEWAY, {std::byte{192}, std::byte{0}, std::byte{2}, std::byte{1}});
}

// One next hop of a multipath route; flags takes RTNH_F_ values such as RTNH_F_DEAD.
struct Hop {
    int device;
    unsigned char flags = 0;
};

// Nests the hops in one attribute. Each has an 8-byte rtnexthop and its own 8-byte gateway
// attribute, so its length is 16, and two hops make a value of 32 bytes. The gateway comes padded,
// which keeps the next hop aligned.
Bytes multipath(std::initializer_list<Hop> hops) {
    Bytes value;
    for (const Hop& hop : hops) {
        const Bytes gateway = gateway4();
        append(value,
               rtnexthop{.rtnh_len = static_cast<unsigned short>(RTNH_LENGTH(gateway.size())),
                         .rtnh_flags = hop.flags,
                         .rtnh_hops = 0,
                         .rtnh_ifindex = hop.device});
        value.insert(value.end(), gateway.begin(), gateway.end());
    }
    return attribute(RTA_MULTIPATH, value);
}

// What a case may vary in a route message. Left alone it is an IPv4 unicast default in the main
// table, through a gateway on ethernet; a case names just the fields that differ, and an empty
// attributes list drops both gateway and device.
struct Route {
    unsigned char family = AF_INET;
    unsigned char destination_length = 0;
    unsigned char table = RT_TABLE_MAIN;
    unsigned char type = RTN_UNICAST;
    unsigned flags = 0;
    std::vector<Bytes> attributes = {gateway4(), device(ethernet)};
};

// Wraps a payload in a netlink header. The length leaves out the padding at the end, so a 4-byte
// payload gives 20; the padding puts the next message at an aligned place when datagrams are
// joined.
Bytes message(unsigned short type, const Bytes& payload) {
    Bytes out;
    append(out, nlmsghdr{.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size())),
                         .nlmsg_type = type,
                         .nlmsg_flags = NLM_F_MULTI,
                         .nlmsg_seq = 1,
                         .nlmsg_pid = 0});
    out.insert(out.end(), payload.begin(), payload.end());
    pad(out, NLMSG_ALIGNTO);
    return out;
}

// Lays out header, rtmsg, table attribute and then the case's attributes in their given order. The
// default Route comes to 16 + 12 + 8 + 8 + 8 = 52 bytes.
Bytes route(const Route& r) {
    Bytes payload;
    append(payload, rtmsg{.rtm_family = r.family,
                          .rtm_dst_len = r.destination_length,
                          .rtm_src_len = 0,
                          .rtm_tos = 0,
                          .rtm_table = r.table,
                          .rtm_protocol = RTPROT_BOOT,
                          .rtm_scope = RT_SCOPE_UNIVERSE,
                          .rtm_type = r.type,
                          .rtm_flags = r.flags});
    pad(payload, NLMSG_ALIGNTO);
    // Tables past 255 are named only by the attribute; the kernel always adds it.
    Bytes table;
    append(table, static_cast<std::uint32_t>(r.table));
    const Bytes table_attribute = attribute(RTA_TABLE, table);
    payload.insert(payload.end(), table_attribute.begin(), table_attribute.end());
    for (const Bytes& each : r.attributes)
        payload.insert(payload.end(), each.begin(), each.end());
    return message(RTM_NEWROUTE, payload);
}

Bytes done() {
    return message(NLMSG_DONE, u32(0));
}

// Takes left by value, so joining leaves the shared constants below as they were.
Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

const Bytes default_route_bytes = route({});
// No destination attribute is written here or in local: the prefix length alone, 24 or 32 instead
// of 0, tells these routes from a default.
const Bytes subnet = route({.destination_length = 24, .type = RTN_UNICAST});
const Bytes local = route({.destination_length = 32,
                           .table = RT_TABLE_LOCAL,
                           .type = RTN_LOCAL,
                           .attributes = {device(ethernet)}});

// One datagram and the reading expected of it. done is also expected for an error message and for
// a message whose length cannot be right, not just for NLMSG_DONE.
struct DumpCase {
    const char* name;
    Bytes datagram;
    bool default_route;
    bool done;
};

// The name alone names the case, in gtest's output and in ctest's test names.
std::ostream& operator<<(std::ostream& out, const DumpCase& c) {
    return out << c.name;
}

class RouteDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(RouteDump, FindsDefaultRouteAndEnd) {
    const platform::RouteDumpReading reading =
        platform::readRouteDump(GetParam().datagram, loopback);

    EXPECT_EQ(reading.default_route, GetParam().default_route);
    EXPECT_EQ(reading.done, GetParam().done);
}

// The two flags after each datagram are default_route, then done. A default counts in whichever
// table or family it stands, as long as its type is unicast and it can leave by something other
// than loopback or a dead hop. DefaultAfterEnd shows that nothing behind the end message is read.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, RouteDump,
    ::testing::
        Values(DumpCase{"DefaultViaGateway", default_route_bytes, true, false},
               DumpCase{"DefaultAfterOtherRoutes", local + subnet + default_route_bytes + done(),
                        true, true},
               DumpCase{"DefaultOnlyInPolicyTable", route({.table = policy_table}) + done(), true,
                        true},
               DumpCase{"IPv6Default", route({.family = AF_INET6, .attributes = {device(tunnel)}}),
                        true, false},
               DumpCase{"DeviceDefaultWithoutGateway", route({.attributes = {device(tunnel)}}),
                        true, false},
               DumpCase{"MultipathOneHopOut",
                        route({.attributes = {multipath({{loopback}, {ethernet}})}}), true, false},
               // A next-hop object's route names no device of its own.
               DumpCase{"DefaultWithoutDevice",
                        route({.attributes = {attribute(RTA_NH_ID, u32(5))}}), true, false},
               DumpCase{"Empty", {}, false, false}, DumpCase{"EndOnly", done(), false, true},
               DumpCase{"Error", message(NLMSG_ERROR, u32(static_cast<std::uint32_t>(-EPERM))),
                        false, true},
               DumpCase{"SubnetsOnly", local + subnet + done(), false, true},
               DumpCase{"HostRouteOnly", route({.destination_length = 32}), false, false},
               DumpCase{"IPv6PrefixOnly",
                        route({.family = AF_INET6, .destination_length = 64}), false, false},
               // `ip route add unreachable|blackhole|prohibit default`, in main and in a policy
               // table.
               DumpCase{
                   "UnreachableDefault",
                   route({.type = RTN_UNREACHABLE, .attributes = {}}) +
                       route({.table = policy_table, .type = RTN_UNREACHABLE, .attributes = {}}),
                   false, false},
               DumpCase{"BlackholeDefault",
                        route({.type = RTN_BLACKHOLE, .attributes = {}}), false, false},
               DumpCase{"ProhibitDefault",
                        route({.type = RTN_PROHIBIT, .attributes = {}}), false, false},
               // The kernel's own entry in every namespace, IPv6 up or not.
               DumpCase{
                   "IPv6KernelUnreachable",
                   route({.family = AF_INET6, .type = RTN_UNREACHABLE, .attributes = {device(loopback)}}), false, false},
               DumpCase{"DefaultOnLoopback",
                        route({.attributes = {device(loopback)}}), false, false},
               DumpCase{
                   "MultipathAllOnLoopbackOrDead",
                   route({.attributes = {multipath({{loopback}, {ethernet, RTNH_F_DEAD}})}}), false, false},
               DumpCase{"DeadDefault", route({.flags = RTNH_F_DEAD}), false, false},
               // An IPv4 multicast routing entry (RTNL_FAMILY_IPMR) of length 0.
               DumpCase{"MulticastEntry", route({.family = 128}), false, false},
               DumpCase{"DefaultAfterEnd", done() + default_route_bytes, false, true},
               DumpCase{
                   "RouteMessageCutShort",
                   Bytes(default_route_bytes.begin(), default_route_bytes.end() - 4), false, true},
               DumpCase{
                   "LengthBelowHeader",
                   [] {
                       // The message length is the first four bytes; on a little-endian machine
                       // they now say 4, less than the 16 bytes of the header itself.
                       Bytes bytes = default_route_bytes;
                       bytes[0] = std::byte{4};
                       bytes[1] = bytes[2] = bytes[3] = std::byte{0};
                       return bytes;
                   }(),
                   false, true},
               DumpCase{"AttributeLongerThanMessage", route({.attributes = {[] {
                                                                 // The attribute is 8 bytes long but now claims 200.
                                                                 // The message's own length is still right, so the
                                                                 // dump is not taken as ended, yet the route does not
                                                                 // count as a default.
                                                                 Bytes bytes = device(ethernet);
                                                                 bytes[0] = std::byte{200};
                                                                 return bytes;
                                                             }()}}),
                        false, false},
               DumpCase{"TrailingBytes", subnet + Bytes(3), false, true}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// The same question asked of a real kernel, in a network namespace of the
// test's own making: the routes, rules and devices are set up there with ip(8)
// and the probe reads them as the program does.
struct NamespaceCase {
    const char* name;
    std::string setup; ///< shell commands run in the namespace before the probe
    // The probe's whole output, compared exactly, newline included.
    std::string answer;
};

std::ostream& operator<<(std::ostream& out, const NamespaceCase& c) {
    return out << c.name;
}

struct Finished {
    int status = -1; ///< the exit status; -1 for none
    std::string output;
};

/// Runs `script` with /bin/sh in a new user and network namespace.
Finished inNamespace(const std::string& script) {
    // A writable array, because mkstemp puts the real name in place of the Xs.
    char output_name[] = "/tmp/rss-probe-XXXXXX";
    const int output = mkstemp(output_name);
    if (output < 0)
        return {};
    // With the name gone the file lives on through its descriptors alone, so nothing stays in the
    // folder however the run ends.
    unlink(output_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is caught; error messages of the shell and of ip go where the test's
    // own go.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // Being mapped to root in the new user namespace is what lets ip change devices and routes
    // there.
    const char* argv[] = {"/usr/bin/unshare", "--user", "--map-root-user", "--net",
                          "/bin/sh",          "-c",     script.c_str(),    nullptr};
    pid_t pid = 0;
    // posix_spawn does not search PATH, hence the full path of unshare; the environment is passed
    // on so that the shell can find ip.
    const int spawned =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(output);
        return {};
    }
    int status = 0;
    // Waiting comes before reading, so the output is complete. As it goes to a file, not a pipe,
    // the child cannot block on a full buffer meanwhile.
    waitpid(pid, &status, 0);
    Finished finished;
    // A child ended by a signal has no exit status and keeps the -1.
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.output.resize(256);
    // The child wrote through a duplicate that shares this descriptor's offset, which now stands
    // behind the output. Reading at offset 0 gets it all the same, up to 256 bytes.
    const ssize_t got = pread(output, finished.output.data(), finished.output.size(), 0);
    close(output);
    finished.output.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return finished;
}

class RoutesInANamespace : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(RoutesInANamespace, AreReadAsTheKernelHasThem) {
    // A trial run that does nothing else: if even this fails, the namespace is at fault and not
    // the probe.
    if (inNamespace("true").status != 0)
        GTEST_SKIP() << "no user and network namespace may be made here";

    // Joined with &&, so a failed step keeps the probe from running and shows as a nonzero status.
    // Both ends of the veth pair are brought up because v0 has no carrier while its peer is down,
    // and nodad makes the IPv6 address usable at once. The probe's path is a string literal set by
    // the build, glued to the text before it.
    const Finished probe = inNamespace(
        "ip link set lo up && ip link add v0 type veth peer name v1 && ip link set v0 up && "
        "ip link set v1 up && ip addr add 192.0.2.2/24 dev v0 && "
        "ip -6 addr add fd00::2/64 dev v0 nodad && " +
        GetParam().setup + " && exec " RSS_CONNECTIVITY_PROBE);

    // Being offline is an answer and no failure: status 0 is expected for either output.
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, GetParam().answer);
}

// A setup must be a command, since && stands on both sides of it; "true" fills the place where
// nothing is to be set up. A route in table 100 comes with a rule that makes the kernel look
// there.
INSTANTIATE_TEST_SUITE_P(
    Kernel, RoutesInANamespace,
    ::testing::Values(
        NamespaceCase{"NoDefaultRoute", "true", "offline\n"},
        NamespaceCase{"DefaultInMain", "ip route add default via 192.0.2.1", "connected\n"},
        NamespaceCase{"DefaultOnlyInPolicyTable",
                      "ip route add default via 192.0.2.1 table 100 && ip rule add lookup 100",
                      "connected\n"},
        NamespaceCase{"IPv6DefaultOnlyInPolicyTable",
                      "ip -6 route add default via fd00::1 dev v0 table 100 && "
                      "ip -6 rule add lookup 100",
                      "connected\n"},
        NamespaceCase{"UnreachableDefaultInPolicyTable",
                      "ip route add unreachable default table 100 && ip rule add lookup 100 && "
                      "ip route add blackhole default",
                      "offline\n"},
        NamespaceCase{"DefaultOnLoopback", "ip route add default dev lo", "offline\n"}),
    [](const ::testing::TestParamInfo<NamespaceCase>& info) {
        // gtest takes only letters, digits and underscores in these names, and each must be
        // unique, so the cases are named without spaces.
        return std::string(info.param.name);
    });

} // namespace
