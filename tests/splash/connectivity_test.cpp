#include "splash/connectivity.h"

#include "platform/errors.h"
#include "platform/linux/linux_services.h"
#include "support/recorders.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct AnswerCase {
    int answer;
    bool connected;
};

// The answer alone names the case, in gtest's output and in ctest's test names.
std::ostream& operator<<(std::ostream& out, const AnswerCase& c) {
    return out << c.answer;
}

class CheckInternetConnectionAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CheckInternetConnectionAnswers, OnlyExactlyOneIsConnected) {
    test_support::FixedConnectivity connectivity;
    connectivity.answer = GetParam().answer;
    EXPECT_EQ(splash::CheckInternetConnection(connectivity), GetParam().connected);
    EXPECT_EQ(connectivity.calls, 1);
}

// 257 and 65537 end in a 1 byte / 1 word: they catch an answer that gets
// narrowed before it is compared.
INSTANTIATE_TEST_SUITE_P(Answers, CheckInternetConnectionAnswers,
                         ::testing::Values(AnswerCase{1, true}, AnswerCase{0, false},
                                           AnswerCase{2, false}, AnswerCase{-1, false},
                                           AnswerCase{257, false}, AnswerCase{65537, false},
                                           AnswerCase{INT_MIN, false}));

TEST(CheckInternetConnection, ServiceErrorsPassThrough) {
    class FailingConnectivity : public platform::Connectivity {
    public:
        int connectedState() override {
            throw platform::Error(platform::ErrorKind::FileNotFound, "wininet.dll");
        }
    } failing;
    EXPECT_THROW(splash::CheckInternetConnection(failing), platform::Error);
}

// Set in the environment of the copy of this binary that runs inside the
// network namespace; there the test checks instead of setting up.
constexpr const char* namespace_child_marker = "RSS_CONNECTIVITY_NETNS_CHILD";

struct ProcessResult {
    bool started = false;
    int exit_code = -1;
    QString output;
};

ProcessResult run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted())
        return result;
    result.started = true;
    process.waitForFinished(-1);
    result.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        result.exit_code = process.exitCode();
    return result;
}

// A named network namespace that lives as long as the object.
class NetworkNamespace {
public:
    explicit NetworkNamespace(QString name) : name_(std::move(name)) {
        const ProcessResult added = run("ip", {"netns", "add", name_});
        created_ = added.started && added.exit_code == 0;
        failure_ = added.started ? added.output.trimmed().toStdString() : "ip could not be started";
    }
    ~NetworkNamespace() {
        if (created_)
            run("ip", {"netns", "delete", name_});
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool created() const { return created_; }
    const std::string& failure() const { return failure_; }
    ProcessResult exec(const QStringList& command) const {
        return run("ip", QStringList{"netns", "exec", name_} + command);
    }

private:
    QString name_;
    bool created_ = false;
    std::string failure_;
};

// One command run inside the namespace while it is set up. A step that may be
// missing on some machines (veth, IPv6) names the reason to skip instead of
// failing.
struct SetupStep {
    QStringList command;
    const char* skip_reason = nullptr;
};

// A namespace built by the steps, and what the real backend must answer in it.
struct NamespaceCase {
    const char* name;
    std::vector<SetupStep> setup;
    int answer;
};

std::ostream& operator<<(std::ostream& out, const NamespaceCase& c) {
    return out << c.name;
}

std::string namespaceCaseName(const ::testing::TestParamInfo<NamespaceCase>& info) {
    return info.param.name;
}

class RouteTableConnectivityInNamespace : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(RouteTableConnectivityInNamespace, AnswersFromTheKernelsTables) {
    if (qEnvironmentVariableIsSet(namespace_child_marker)) {
        EXPECT_EQ(platform::makeRouteTableConnectivity()->connectedState(), GetParam().answer);
        return;
    }

    const NetworkNamespace netns(QString("rss-conn-%1").arg(getpid()));
    if (!netns.created())
        GTEST_SKIP() << "cannot add a network namespace: " << netns.failure();

    for (const SetupStep& step : GetParam().setup) {
        const ProcessResult done = netns.exec(step.command);
        if (done.exit_code != 0 && step.skip_reason != nullptr)
            GTEST_SKIP() << step.skip_reason << ": " << done.output.toStdString();
        ASSERT_EQ(done.exit_code, 0)
            << step.command.join(' ').toStdString() << ": " << done.output.toStdString();
    }

    // Resolved here: inside `ip netns exec`, /proc/self/exe would name ip.
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString("--gtest_filter=%1.%2").arg(test.test_suite_name(), test.name());
    const ProcessResult child =
        netns.exec({"env", QString("%1=1").arg(namespace_child_marker), self, filter});
    const std::string output = child.output.toStdString();
    EXPECT_EQ(child.exit_code, 0) << output;
    // Guards against a child that ran no test at all, which also exits 0.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

const SetupStep loopback_up{{"ip", "link", "set", "lo", "up"}};
// Both ends stay in the namespace: the routes only need a device that is up.
const SetupStep add_veth{{"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"},
                         "no veth devices here"};
const SetupStep veth_up{{"ip", "link", "set", "v0", "up"}};

// Loopback up gives the namespace a working link with addresses and local
// routes, but still no way out; the kernel's unreachable ::/0 entries on lo are
// in its IPv6 table from the start.
INSTANTIATE_TEST_SUITE_P(
    Namespaces, RouteTableConnectivityInNamespace,
    ::testing::Values(
        NamespaceCase{"LoopbackOnly", {loopback_up}, 0},
        NamespaceCase{"RejectDefaultsOnly",
                      {loopback_up,
                       {{"ip", "route", "add", "unreachable", "default"}},
                       {{"ip", "route", "add", "blackhole", "default", "metric", "10"}},
                       {{"ip", "-6", "route", "add", "unreachable", "default", "metric", "100"},
                        "no IPv6 here"}},
                      0},
        NamespaceCase{"IPv4DefaultRoute",
                      {loopback_up,
                       add_veth,
                       veth_up,
                       {{"ip", "addr", "add", "10.9.0.2/24", "dev", "v0"}},
                       {{"ip", "route", "add", "default", "via", "10.9.0.1"}}},
                      1},
        NamespaceCase{
            "IPv6DefaultRouteOnly",
            {loopback_up,
             add_veth,
             veth_up,
             {{"ip", "-6", "addr", "add", "fd01::2/64", "dev", "v0", "nodad"}, "no IPv6 here"},
             {{"ip", "-6", "route", "add", "default", "via", "fd01::1"}}},
            1}),
    namespaceCaseName);

// Asks `ip`, which reads the routes over netlink rather than from /proc, so the
// skip does not rest on the code under test. An `unreachable default` or
// `blackhole default` line does not start with "default".
bool hostHasDefaultRoute() {
    for (const QString& family : {QString("-4"), QString("-6")}) {
        const ProcessResult shown = run("ip", {family, "route", "show", "default"});
        if (!shown.started || shown.exit_code != 0)
            continue;
        for (const QString& line : shown.output.split('\n'))
            if (line.startsWith("default ") && !(line + ' ').contains(" dev lo "))
                return true;
    }
    return false;
}

TEST(RouteTableConnectivity, ConnectedWhereHostHasDefaultRoute) {
    if (!hostHasDefaultRoute())
        GTEST_SKIP() << "`ip route show default` lists no default route on this host";
    auto connectivity = platform::makeRouteTableConnectivity();
    EXPECT_EQ(connectivity->connectedState(), 1);
    EXPECT_TRUE(splash::CheckInternetConnection(*connectivity));
}

} // namespace
