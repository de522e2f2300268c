#include "splash/connectivity.h"

#include "platform/errors.h"
#include "platform/linux_services.h"
#include "support/recorders.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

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
constexpr const char* kNamespaceChildMarker = "RSS_CONNECTIVITY_NETNS_CHILD";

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

TEST(GioConnectivity, NotConnectedWithoutDefaultRoute) {
    if (qEnvironmentVariableIsSet(kNamespaceChildMarker)) {
        EXPECT_EQ(platform::makeGioConnectivity()->connectedState(), 0);
        return;
    }

    const NetworkNamespace netns(QString("rss-conn-%1").arg(getpid()));
    if (!netns.created())
        GTEST_SKIP() << "cannot add a network namespace: " << netns.failure();

    // Loopback up gives the namespace a working link with addresses and local
    // routes, but still no way out.
    const ProcessResult lo_up = netns.exec({"ip", "link", "set", "lo", "up"});
    ASSERT_EQ(lo_up.exit_code, 0) << lo_up.output.toStdString();

    // Resolved here: inside `ip netns exec`, /proc/self/exe would name ip.
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe"));
    const ProcessResult child =
        netns.exec({"env", QString("%1=1").arg(kNamespaceChildMarker), self,
                    "--gtest_filter=GioConnectivity.NotConnectedWithoutDefaultRoute"});
    const std::string output = child.output.toStdString();
    EXPECT_EQ(child.exit_code, 0) << output;
    // Guards against a child that ran no test at all, which also exits 0.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

bool hostHasIpv4DefaultRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // column headings
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        fields >> iface >> destination >> gateway >> flags;
        constexpr unsigned long kRouteUp = 0x1;
        if (destination == "00000000" && (std::stoul(flags, nullptr, 16) & kRouteUp) != 0)
            return true;
    }
    return false;
}

TEST(GioConnectivity, ConnectedWhereHostHasDefaultRoute) {
    if (!hostHasIpv4DefaultRoute())
        GTEST_SKIP() << "this host has no IPv4 default route";
    auto gio = platform::makeGioConnectivity();
    EXPECT_EQ(gio->connectedState(), 1);
    EXPECT_TRUE(splash::CheckInternetConnection(*gio));
}

} // namespace
