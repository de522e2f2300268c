// The behaviour server: every behaviour of server_behaviours.h at once, each
// under a path of its own, on loopback ports: well-formed answers from
// cpp-httplib on one port, broken ones written byte by byte on a second, and
// a third that is bound but never listens, so that it refuses connections.
#pragma once

#include <memory>

namespace test_support {

class BehaviourServer {
public:
    /// Serves from the moment it is made; throws when a port cannot be had.
    BehaviourServer();
    /// Stops serving; answers under way end with their clients.
    ~BehaviourServer();
    BehaviourServer(const BehaviourServer&) = delete;
    BehaviourServer& operator=(const BehaviourServer&) = delete;

    int httpPort() const;
    int rawPort() const;
    int closedPort() const;

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

} // namespace test_support
