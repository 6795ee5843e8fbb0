// A server and a client in two network namespaces made by the test, joined by a veth pair: the
// data crosses a real link, and taking the link down is a partition the client must report.
// Making namespaces needs root and the ip program; without them the test is skipped, saying why.
#include "ChildProcess.hpp"

#include "Eventually.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <unistd.h>

namespace remotetest {
namespace {

// Runs ip with the arguments; true when it succeeded.
bool runIp(const std::vector<std::string>& arguments, std::string* error = nullptr) {
    // The program itself comes first, then its arguments, each a separate element, so nothing here
    // needs quoting.
    std::vector<std::string> line{IP_PROGRAM};
    line.insert(line.end(), arguments.begin(), arguments.end());
    ChildProcess ip(line);
    int code = -1;
    const bool ended = ip.waitForEnd(30.0, code);
    // Filled on success too, so only the return value tells whether the command failed.
    if (error != nullptr) {
        *error = ip.err();
    }
    // A command still running after 30 seconds counts as failed, as does a nonzero exit code.
    return ended && code == 0;
}

// Two namespaces and the veth pair between them, 10.231.0.1 (server) and 10.231.0.2 (client);
// deleted with the object (the pair ends with its namespaces).
class NamespacePair {
public:
    // The process id keeps simultaneous runs apart. The link prefixes stay short because Linux
    // allows an interface name 15 characters: tvs with a seven-digit id takes 10.
    NamespacePair()
        : server("tovan-srv-" + std::to_string(::getpid())),
          client("tovan-cli-" + std::to_string(::getpid())),
          serverLink("tvs" + std::to_string(::getpid())),
          clientLink("tvc" + std::to_string(::getpid())) {}
    // Also runs after make() stopped halfway, when a namespace may not exist, so the results are
    // ignored.
    ~NamespacePair() {
        runIp({"netns", "delete", server});
        runIp({"netns", "delete", client});
    }

    // False, with the reason, when the system does not let the test make them.
    bool make(std::string& reason) {
        // The order matters: both links start in the current namespace and are moved before they
        // get addresses, since a move to another namespace drops an interface's addresses and
        // takes it down. The /30 network has just two host addresses, .1 and .2.
        const std::vector<std::vector<std::string>> steps{
            {"netns", "add", server},
            {"netns", "add", client},
            {"link", "add", serverLink, "type", "veth", "peer", "name", clientLink},
            {"link", "set", serverLink, "netns", server},
            {"link", "set", clientLink, "netns", client},
            {"-n", server, "addr", "add", "10.231.0.1/30", "dev", serverLink},
            {"-n", client, "addr", "add", "10.231.0.2/30", "dev", clientLink},
            {"-n", server, "link", "set", "lo", "up"},
            {"-n", client, "link", "set", "lo", "up"},
            {"-n", server, "link", "set", serverLink, "up"},
            {"-n", client, "link", "set", clientLink, "up"},
        };
        // Stops at the first failure, because later steps build on earlier ones. Each step needs
        // at least three words for the message, as in "ip netns add failed: ".
        for (const auto& step : steps) {
            std::string error;
            if (!runIp(step, &error)) {
                reason = "ip " + step[0] + " " + step[1] + " " + step[2] + " failed: " + error;
                return false;
            }
        }
        return true;
    }

    // A command prefix: the caller appends a program and its arguments, which then run inside the
    // named namespace.
    std::vector<std::string> in(const std::string& name) const {
        return {IP_PROGRAM, "netns", "exec", name};
    }

    const std::string server;
    const std::string client;
    const std::string serverLink;
    const std::string clientLink;
};

TEST(RemoteNamespaces, StreamsAcrossAVethPairAndReportsAPartition) {
    if (std::string(IP_PROGRAM).empty()) {
        GTEST_SKIP() << "no ip program: the namespace test is not run";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making network namespaces needs root: the namespace test is not run";
    }
    NamespacePair pair;
    std::string reason;
    if (!pair.make(reason)) {
        GTEST_SKIP() << "the namespaces could not be made, the test is not run: " << reason;
    }
    // An address of the namespaces' own link, reached by no other machine: served without keys.
    ServerProcess server(
        {"--device", "signal", "--name", "gen1", "--bind", "tcp://10.231.0.1:*", "--insecure"},
        pair.in(pair.server));
    ASSERT_NE(server.endpoint().find("10.231.0.1"), std::string::npos) << server.endpoint();

    std::vector<std::string> finite = pair.in(pair.client);
    for (const std::string& argument :
         {std::string(TOVAN_STREAM_PATH), std::string("--device"), std::string("remote"),
          std::string("--option"), "Url=" + server.endpoint(), std::string("--option"),
          std::string("Device=gen1"), std::string("--option"), std::string("TotalSamples=5000"),
          std::string("--option"), std::string("SampleRate=100000"), std::string("--direction"),
          std::string("in"), std::string("--json")}) {
        finite.push_back(argument);
    }
    ChildProcess counted(finite);
    int code = -1;
    ASSERT_TRUE(counted.waitForEnd(60.0, code)) << counted.err();
    ASSERT_EQ(code, 0) << counted.err();
    EXPECT_EQ(
        nlohmann::json::parse(counted.out()).at("input").at("samples").get<unsigned long long>(),
        5000u);

    std::vector<std::string> endless = pair.in(pair.client);
    for (const std::string& argument :
         {std::string(TOVAN_STREAM_PATH), std::string("--device"), std::string("remote"),
          std::string("--option"), "Url=" + server.endpoint(), std::string("--option"),
          std::string("Device=gen1"), std::string("--option"), std::string("Heartbeat=0.2"),
          std::string("--option"), std::string("RequestTimeout=1"), std::string("--direction"),
          std::string("in"), std::string("--duration"), std::string("0")}) {
        endless.push_back(argument);
    }
    ChildProcess partitioned(endless);
    ASSERT_TRUE(server.process().waitForError("opened device gen1", 30.0))
        << server.process().err();
    ASSERT_TRUE(partitioned.waitForError("tovan:signal:opened", 30.0)) << partitioned.err();
    ASSERT_TRUE(runIp({"-n", pair.client, "link", "set", pair.clientLink, "down"}));
    ASSERT_TRUE(partitioned.waitForEnd(30.0, code)) << partitioned.out();
    EXPECT_NE((partitioned.out() + partitioned.err()).find("tovan:remote:connectionLost"),
              std::string::npos)
        << partitioned.out() << partitioned.err();
    EXPECT_TRUE(server.process().waitForError(" ended: ", 30.0)) << server.process().err();
}

} // namespace
} // namespace remotetest
