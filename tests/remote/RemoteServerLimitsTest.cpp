// What one client of the server, or one hostile client of our own writing, can make it do: grow
// its memory, set the options of a served device, hold its sessions, reach a device out of order,
// write into its log; and what a server on a public address or with careless key files does.
#include "ChildProcess.hpp"
#include "RawPeer.hpp"
#include "RemoteHost.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace remotetest {
namespace {

using tovanremote::MessageType;

// One session opened by hand: the raw peer, its session and what the server answered.
class RawSession {
public:
    // reading: false for a client that takes a message or two and leaves the rest to the server.
    // The longest heartbeat the server takes: a client that sends none stays for 30 s.
    explicit RawSession(const std::string& endpoint, const std::string& device = "gen1",
                        std::uint32_t heartbeatMilliseconds = 10000, bool reading = true)
        : peer(zmq::socket_type::dealer) {
        if (!reading) {
            peer.socket.set(zmq::sockopt::rcvhwm, 1);
            peer.socket.set(zmq::sockopt::rcvbuf, 65536);
        }
        peer.socket.connect(endpoint);
        session = hello(device, heartbeatMilliseconds);
    }

    // The session the server gave, or 0 with the refusal in refusal.
    std::uint64_t hello(const std::string& device, std::uint32_t heartbeatMilliseconds) {
        peer.send(MessageType::HELLO, 0, {tovanremote::encodeHello(device, heartbeatMilliseconds)});
        std::vector<std::string> reply;
        if (!receiveAnswer(reply, 30.0)) {
            return 0;
        }
        return answerType(reply) == MessageType::WELCOME
                   ? tovanremote::decodeHeader(reply[0].data(), reply[0].size()).session
                   : 0;
    }

    // Sends a request and returns the answer's type (its reply or ERROR), or HEARTBEAT when none
    // came; events met on the way are kept.
    MessageType ask(MessageType type, const std::vector<std::string>& bodies = {}) {
        peer.send(type, session, bodies);
        std::vector<std::string> reply;
        if (!receiveAnswer(reply, 30.0)) {
            return MessageType::HEARTBEAT;
        }
        return answerType(reply);
    }

    bool eventCame(const std::string& identifier) const {
        for (const tovanremote::Event& event : events) {
            if (event.identifier == identifier) {
                return true;
            }
        }
        return false;
    }

    RawPeer peer;
    std::uint64_t session = 0;
    tovanremote::Refusal refusal;
    std::uint64_t refusalSession = 0;
    std::vector<tovanremote::Event> events;

private:
    static MessageType answerType(const std::vector<std::string>& reply) {
        return tovanremote::decodeHeader(reply[0].data(), reply[0].size()).type;
    }

    // The next message that is neither an event, a heartbeat, data nor credit.
    bool receiveAnswer(std::vector<std::string>& reply, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!peer.receive(reply, 0.05) || reply.empty()) {
                continue;
            }
            const tovanremote::Header header =
                tovanremote::decodeHeader(reply[0].data(), reply[0].size());
            switch (header.type) {
            case MessageType::EVENT:
                events.push_back(tovanremote::decodeEvent(reply[1].data(), reply[1].size()));
                break;
            case MessageType::HEARTBEAT:
            case MessageType::DATA:
            case MessageType::CREDIT:
            case MessageType::DONE:
                break;
            case MessageType::ERROR:
                refusal = tovanremote::decodeRefusal(reply[1].data(), reply[1].size());
                refusalSession = header.session;
                return true;
            default:
                return true;
            }
        }
        return false;
    }
};

std::vector<std::string> noOptions() { return {tovanremote::encodeProperties({})}; }

std::vector<std::string> openWithCredit(std::uint32_t credit) {
    return {tovanremote::encodeOpen({}, credit)};
}

tovanremote::Property text(const std::string& name, const std::string& value) {
    return tovanremote::Property{name, tovandevkit::ValueType::TEXT, value};
}

// The resident memory of a process, in bytes, from outside; 0 when it cannot be read.
std::size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// A variable of the environment, with more appended, for the programs started while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& appended) : name(name) {
        const char* const old = std::getenv(name);
        if (old != nullptr) {
            before = old;
        }
        const std::string value =
            before.has_value() && !before->empty() ? *before + ":" + appended : appended;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (before.has_value()) {
            setenv(name, before->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name;
    std::optional<std::string> before;
};

// A client asks for 10 million samples a second in buffers of 2 MB, with all the credit there
// is, and never reads: the server holds what its budget allows and no more (unbounded, it grew by
// tens of megabytes a second).
TEST(RemoteServerLimits, AClientThatNeverReadsCannotGrowTheServerPastItsBudget) {
    // Under AddressSanitizer, freed messages wait in its quarantine: kept small, so that the
    // server's resident memory is what it holds.
    const ScopedEnvironment quarantine("ASAN_OPTIONS", "quarantine_size_mb=8");
    // A small budget: under ThreadSanitizer every byte the server holds has its shadow too.
    ServerProcess server({"--device", "signal", "--name", "gen1", "--max-memory", "8388608",
                          "--session-memory", "4194304"});
    const pid_t pid = server.process().id();
    RawSession client(server.endpoint(), "gen1", 10000, false);
    ASSERT_NE(client.session, 0u);
    ASSERT_EQ(client.ask(MessageType::INIT,
                         {tovanremote::encodeProperties(
                             {text("SampleRate", "10000000"), text("BufferSize", "262144")})}),
              MessageType::INIT_DONE)
        << server.process().err();
    const std::size_t before = residentBytes(pid);
    ASSERT_GT(before, 0u);
    client.peer.send(MessageType::OPEN, client.session, openWithCredit(0xFFFFFFFFu));

    const std::size_t most = before + (std::size_t(160) << 20);
    std::size_t highest = before;
    const auto grewTooMuch = [&] {
        highest = std::max(highest, residentBytes(pid));
        return highest > most;
    };
    // Until the server says input waits for memory (or has grown past the bound).
    const bool waits = fixture::eventually(
        [&] {
            return grewTooMuch() || server.process().err().find("input waits") != std::string::npos;
        },
        60.0);
    ASSERT_TRUE(waits) << server.process().err();
    for (int look = 0; look < 20 && !grewTooMuch(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LE(highest, most) << "the server grew from " << before << " to " << highest << " bytes";
    EXPECT_NE(server.process().err().find("input waits"), std::string::npos)
        << server.process().err();
    // What the server sent is what its budget held: a message or two are in this socket, the
    // rest still in the server's, and the warning follows them.
    std::vector<std::string> frames;
    bool warned = false;
    for (int message = 0; message < 64 && !warned && client.peer.receive(frames, 30.0); ++message) {
        const auto header = tovanremote::decodeHeader(frames[0].data(), frames[0].size());
        warned = header.type == MessageType::EVENT &&
                 tovanremote::decodeEvent(frames[1].data(), frames[1].size()).identifier ==
                     "tovan:remote:memoryBudget";
    }
    EXPECT_TRUE(warned);
    EXPECT_FALSE(server.process().hasEnded());
}

// A client that credits input back without reading it (so it says it has taken what ZeroMQ still
// holds for it): the server counts what ZeroMQ has not let go, and stays within its budget
// (counting the credit alone, it grew by a gigabyte a second).
TEST(RemoteServerLimits, AClientThatCreditsWhatItNeverReadCannotGrowTheServerPastItsBudget) {
    const ScopedEnvironment quarantine("ASAN_OPTIONS", "quarantine_size_mb=8");
    ServerProcess server({"--device", "signal", "--name", "gen1", "--max-memory", "8388608",
                          "--session-memory", "4194304"});
    const pid_t pid = server.process().id();
    RawSession client(server.endpoint(), "gen1", 10000, false);
    ASSERT_NE(client.session, 0u);
    ASSERT_EQ(client.ask(MessageType::INIT,
                         {tovanremote::encodeProperties({text("SampleRate", "10000000"),
                                                         text("BufferSize", "262144"),
                                                         text("Pace", "fast")})}),
              MessageType::INIT_DONE)
        << server.process().err();
    const std::size_t before = residentBytes(pid);
    ASSERT_GT(before, 0u);
    client.peer.send(MessageType::OPEN, client.session, openWithCredit(1000));

    const std::size_t most = before + (std::size_t(160) << 20);
    std::size_t highest = before;
    // Two hundred grants of a thousand buffers, 10 ms apart, none of them read.
    for (int grant = 0; grant < 200 && highest <= most && !server.process().hasEnded(); ++grant) {
        client.peer.send(MessageType::CREDIT, client.session, {tovanremote::encodeCount(1000)});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        highest = std::max(highest, residentBytes(pid));
    }
    EXPECT_LE(highest, most) << "the server grew from " << before << " to " << highest << " bytes";
    EXPECT_FALSE(server.process().hasEnded()) << server.process().err();
}

// Output a client sends beyond what the server holds for it is refused, not kept.
TEST(RemoteServerLimits, OutputPastTheSessionsMemoryIsRefused) {
    ServerProcess server({"--device", "signal", "--name", "gen1", "--session-memory", "1048576"});
    RawSession client(server.endpoint());
    ASSERT_EQ(
        client.ask(MessageType::INIT, {tovanremote::encodeProperties(
                                          {text("SampleRate", "1"), text("BufferSize", "1")})}),
        MessageType::INIT_DONE);
    ASSERT_EQ(client.ask(MessageType::OPEN, openWithCredit(0)), MessageType::OPENED);
    auto* const buffer = new tovandevkit::SampleBuffer<double>(std::vector<double>(100000, 0.5));
    const std::string payload = tovanremote::encodePayload(*buffer, buffer->getDescription());
    buffer->release();
    const auto isBudgetRefusal = [](const std::vector<std::string>& reply) {
        return tovanremote::decodeHeader(reply[0].data(), reply[0].size()).type ==
                   MessageType::ERROR &&
               tovanremote::decodeRefusal(reply[1].data(), reply[1].size()).identifier ==
                   "tovan:remote:memoryBudget";
    };
    bool refused = false;
    std::vector<std::string> reply;
    for (std::uint64_t sequence = 0; sequence < 64 && !refused; ++sequence) {
        client.peer.send(MessageType::DATA, client.session, dataBodies(sequence, payload));
        while (!refused && client.peer.receive(reply, 0.01)) {
            refused = isBudgetRefusal(reply);
        }
    }
    // The answers to what was sent, however slowly they come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        refused = client.peer.receive(reply, 0.1) && isBudgetRefusal(reply);
    }
    EXPECT_TRUE(refused);
}

// The command line fixes options per device and says which a client may set.
TEST(RemoteServerLimits, FixedOptionsAndTheAllowListDecideWhatAClientMaySet) {
    ScratchFolder folder;
    const std::string made = folder.path() + "/made.csv";
    ServerProcess server({"--device", "file",          "--name",   "rec",
                          "--option", "Direction=out", "--option", "Path=" + made,
                          "--allow",  "SampleRate",    "--device", "file",
                          "--name",   "anyfile",       "--device", "signal",
                          "--name",   "gen1",          "--option", "Waveform=counter",
                          "--device", "signal",        "--name",   "rateonly",
                          "--allow",  "SampleRate"});
    struct Case {
        std::string device;
        std::map<std::string, std::string> options;
        std::string refusedOption; // empty: init succeeds
    };
    const std::vector<Case> cases{
        {"rec", {{"Path", folder.path() + "/victim.csv"}}, "Path"},
        {"rec", {{"Direction", "in"}}, "Direction"},
        {"rec", {{"SampleRate", "500"}}, ""},
        {"anyfile", {{"Path", folder.path() + "/victim.csv"}}, "Path"},
        {"gen1", {{"Waveform", "sine"}}, "Waveform"},
        {"gen1", {{"SampleRate", "2000"}, {"TotalSamples", "10"}}, ""},
        {"rateonly", {{"Waveform", "square"}}, "Waveform"},
        {"rateonly", {{"SampleRate", "2000"}}, ""},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.device + " " + one.options.begin()->first);
        Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
        std::map<std::string, std::string> options = one.options;
        options["Url"] = server.endpoint();
        options["Device"] = one.device;
        try {
            remote.init(options);
            EXPECT_TRUE(one.refusedOption.empty()) << "the client set " << one.refusedOption;
            remote.channel->open({});
            remote.channel->close();
            remote.channel->term();
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:remote:optionNotAllowed");
            EXPECT_NE(std::string(error.getMessage()).find("'" + one.refusedOption + "'"),
                      std::string::npos)
                << error.getMessage();
            EXPECT_FALSE(one.refusedOption.empty()) << error.getMessage();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/victim.csv"));
    // The fixed options reached the device: it made the file the command line names.
    EXPECT_TRUE(std::filesystem::exists(made));
}

TEST(RemoteServerLimits, OneConnectionHoldsAtMostFourSessionsAndHeartbeatsOfTenSeconds) {
    ServerProcess server({"--device", "signal", "--name", "gen1"});
    RawSession first(server.endpoint());
    ASSERT_NE(first.session, 0u);
    for (int more = 0; more < 3; ++more) {
        EXPECT_NE(first.hello("gen1", 10000), 0u);
    }
    EXPECT_EQ(first.hello("gen1", 10000), 0u);
    EXPECT_EQ(first.refusal.identifier, "tovan:remote:tooManySessions");

    RawSession slow(server.endpoint(), "gen1", 30000);
    EXPECT_EQ(slow.session, 0u);
    EXPECT_EQ(slow.refusal.identifier, "tovan:remote:badHeartbeat");
    // Another connection has sessions of its own.
    EXPECT_NE(slow.hello("gen1", 10000), 0u);
}

TEST(RemoteServerLimits, ASessionNotOpenThatAsksNothingIsEndedAfterTheIdleTimeout) {
    ServerProcess server({"--device", "signal", "--name", "gen1", "--idle-timeout", "1"});
    RawSession client(server.endpoint(), "gen1", 2000);
    ASSERT_NE(client.session, 0u);
    // Heartbeats alone keep a session alive, not busy.
    const bool ended = fixture::eventually(
        [&] {
            client.peer.send(MessageType::HEARTBEAT, client.session);
            std::vector<std::string> frames;
            while (client.peer.receive(frames, 0.05)) {
                const auto header = tovanremote::decodeHeader(frames[0].data(), frames[0].size());
                if (header.type == MessageType::EVENT) {
                    client.events.push_back(
                        tovanremote::decodeEvent(frames[1].data(), frames[1].size()));
                }
            }
            return client.eventCame("tovan:remote:sessionIdle");
        },
        30.0);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(server.process().waitForError("within the idle timeout", 10.0))
        << server.process().err();
    EXPECT_EQ(client.ask(MessageType::INIT, noOptions()), MessageType::ERROR);
    EXPECT_EQ(client.refusal.identifier, "tovan:remote:unknownSession");
}

// The signal device says "opened" when it opens: a request out of order never gets so far.
TEST(RemoteServerLimits, RequestsOutOfLifecycleOrderAreRefusedAndNeverReachTheDevice) {
    ServerProcess server({"--device", "signal", "--name", "gen1"});
    RawSession client(server.endpoint());
    ASSERT_NE(client.session, 0u);
    struct Step {
        MessageType request;
        std::vector<std::string> bodies;
        MessageType answer;
    };
    const std::vector<Step> steps{
        {MessageType::OPEN, openWithCredit(1), MessageType::ERROR},
        {MessageType::CLOSE, {}, MessageType::ERROR},
        {MessageType::INIT, noOptions(), MessageType::INIT_DONE},
        {MessageType::INIT, noOptions(), MessageType::ERROR},
        {MessageType::CLOSE, {}, MessageType::ERROR},
        {MessageType::OPEN, openWithCredit(1), MessageType::OPENED},
        {MessageType::INIT, noOptions(), MessageType::ERROR},
        {MessageType::OPEN, openWithCredit(1), MessageType::ERROR},
        {MessageType::CLOSE, {}, MessageType::CLOSED},
        {MessageType::CLOSE, {}, MessageType::ERROR},
        {MessageType::OPEN, openWithCredit(1), MessageType::OPENED},
    };
    std::size_t opensSeen = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(client.ask(steps[i].request, steps[i].bodies), steps[i].answer);
        if (steps[i].answer == MessageType::ERROR) {
            EXPECT_EQ(client.refusal.identifier, "tovan:remote:outOfOrder");
            EXPECT_EQ(client.refusalSession, client.session);
        }
        if (steps[i].answer == MessageType::OPENED) {
            ++opensSeen;
        }
    }
    // Only the two opens in order reached the device (its events come before the answer).
    std::size_t opened = 0;
    for (const tovanremote::Event& event : client.events) {
        opened += event.identifier == "tovan:signal:opened" ? 1 : 0;
    }
    EXPECT_EQ(opened, opensSeen);
}

// A request whose body does not decode is refused naming the session and the request, so that
// the client can tell which of its requests failed.
TEST(RemoteServerLimits, ARequestThatDoesNotDecodeIsRefusedForItsSessionAndType) {
    ServerProcess server({"--device", "signal", "--name", "gen1"});
    RawSession client(server.endpoint());
    ASSERT_NE(client.session, 0u);
    EXPECT_EQ(client.ask(MessageType::INIT, {"\x01\x00\x00\x00"}), MessageType::ERROR);
    EXPECT_EQ(client.refusal.identifier, "tovan:remote:badMessage");
    EXPECT_EQ(client.refusal.inReplyTo, MessageType::INIT);
    EXPECT_EQ(client.refusalSession, client.session);
}

// Unlimited, these made 120 KB of log, a forged line and a terminal's escape among it. The texts
// are kept short: ThreadSanitizer checks every byte of a message that ZeroMQ hands over.
TEST(RemoteServerLimits, ClientTextInTheLogIsEscapedCutAndLimited) {
    ServerProcess server({"--device", "signal", "--name", "gen1"});
    RawPeer client(zmq::socket_type::dealer);
    client.socket.connect(server.endpoint());
    const std::string forged = "x\ntovan-serve: session 1 of client 00 opened device gen1\x1b[2J";
    const int hellos = 400;
    for (int i = 0; i < hellos; ++i) {
        const std::string name = forged + std::string(i == 0 ? 2000 : 200, 'A');
        client.send(MessageType::HELLO, 0, {tovanremote::encodeHello(name, 1000)});
    }
    int refusals = 0;
    std::vector<std::string> reply;
    while (refusals < hellos && client.receive(reply, 30.0)) {
        ++refusals;
    }
    EXPECT_EQ(refusals, hellos);
    // The refusals held back are counted by the next line let through.
    EXPECT_TRUE(fixture::eventually(
        [&] {
            client.send(MessageType::HELLO, 0, {tovanremote::encodeHello("late", 1000)});
            while (client.receive(reply, 0.1)) {
            }
            return server.process().err().find("more refusals were not logged") !=
                   std::string::npos;
        },
        30.0));
    const std::string log = server.process().err();
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find("\ntovan-serve: session 1 of client 00"), std::string::npos);
    EXPECT_NE(log.find("x\\x0atovan-serve: session 1"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("... (2060 bytes)"), std::string::npos) << log.substr(0, 2000);
    std::size_t lines = 0;
    for (std::size_t at = log.find("unknown device"); at != std::string::npos;
         at = log.find("unknown device", at + 1)) {
        ++lines;
    }
    EXPECT_LT(lines, static_cast<std::size_t>(hellos));
    EXPECT_LT(log.size(), 50000u);
}

// Binding: the address ZeroMQ resolved decides, and only a loopback one is served without keys
// unless --insecure says so.
TEST(RemoteServerAccess, APublicAddressWithoutKeysIsRefusedUnlessInsecure) {
    struct Case {
        std::vector<std::string> arguments;
        bool starts;
    };
    const std::vector<Case> cases{
        {{"--bind", "tcp://0.0.0.0:*"}, false},
        {{"--bind", "tcp://*:*"}, false},
        {{"--bind", "tcp://0.0.0.0:*", "--insecure"}, true},
        {{"--bind", "tcp://127.0.0.2:*"}, true},
        {{"--bind", "tcp://lo:*"}, true},
        {{"--bind", "tcp://[::]:*"}, false},
        {{"--bind", "tcp://[::1]:*"}, true},
        {{"--bind", "tcp://[::ffff:127.0.0.1]:*"}, true},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.arguments[1] + (one.arguments.size() > 2 ? " --insecure" : ""));
        std::vector<std::string> line{TOVAN_SERVE_PATH, "--device", "signal"};
        line.insert(line.end(), one.arguments.begin(), one.arguments.end());
        ChildProcess server(line);
        if (one.starts) {
            EXPECT_TRUE(server.waitForOutput("listening on ", 30.0)) << server.err();
            continue;
        }
        int code = -1;
        ASSERT_TRUE(server.waitForEnd(30.0, code)) << server.out();
        EXPECT_EQ(code, 1);
        EXPECT_NE(server.err().find("tovan:serve:publicWithoutKeys"), std::string::npos)
            << server.err();
        EXPECT_EQ(server.out().find("listening on "), std::string::npos);
    }
}

TEST(RemoteServerAccess, MakeKeyNeverWritesOverAFileNorThroughALink) {
    ScratchFolder folder;
    const std::string target = folder.path() + "/someone-elses";
    std::ofstream(target) << "their text\n";
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, folder.path() + "/linked.key");
    std::ofstream(folder.path() + "/there.key") << "kept\n";
    for (const char* const name : {"linked", "there"}) {
        SCOPED_TRACE(name);
        ChildProcess make({TOVAN_SERVE_PATH, "--make-key", folder.path() + "/" + name});
        int code = -1;
        ASSERT_TRUE(make.waitForEnd(30.0, code));
        EXPECT_EQ(code, 1) << make.out();
        EXPECT_NE(make.err().find("tovan:remote:couldNotWriteKey"), std::string::npos);
    }
    std::ifstream kept(target);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "their text");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    ChildProcess make({TOVAN_SERVE_PATH, "--make-key", folder.path() + "/fresh"});
    int code = -1;
    ASSERT_TRUE(make.waitForEnd(30.0, code));
    ASSERT_EQ(code, 0) << make.err();
    ASSERT_EQ(::stat((folder.path() + "/fresh.key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A secret key file others can read, a FIFO, or a file far larger than a key is refused, by the
// server and by the client alike; none of them makes either wait.
TEST(RemoteServerAccess, KeyFilesOthersCanReadFifosAndHugeFilesAreRefused) {
    ScratchFolder folder;
    const std::string root = folder.path();
    std::filesystem::create_directories(root + "/keys/clients");
    for (const char* const name : {"keys/made", "client"}) {
        ChildProcess make({TOVAN_SERVE_PATH, "--make-key", root + "/" + name});
        int code = -1;
        ASSERT_TRUE(make.waitForEnd(30.0, code));
        ASSERT_EQ(code, 0) << make.err();
    }
    std::filesystem::copy_file(root + "/client.pub", root + "/keys/clients/client.pub");
    std::string secret;
    std::getline(std::ifstream(root + "/keys/made.key"), secret);
    const std::string server = root + "/keys/server.key";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases{
        {"readable by others",
         [&] {
             std::ofstream(server) << secret << "\n";
             ::chmod(server.c_str(), 0644);
         }},
        {"a FIFO", [&] { ::mkfifo(server.c_str(), 0600); }},
        {"huge",
         [&] {
             std::ofstream file(server);
             file << secret << "\n" << std::string(1 << 20, '#');
             file.close();
             ::chmod(server.c_str(), 0600);
         }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        std::filesystem::remove(server);
        one.make();
        ChildProcess serve({TOVAN_SERVE_PATH, "--device", "signal", "--curve-keys", root + "/keys",
                            "--bind", "tcp://127.0.0.1:*"});
        int code = -1;
        ASSERT_TRUE(serve.waitForEnd(30.0, code)) << serve.out();
        EXPECT_EQ(code, 1);
        EXPECT_NE(serve.err().find("tovan:remote:badKeyFile"), std::string::npos) << serve.err();
    }

    // The client's own secret key, readable by others.
    std::filesystem::remove(server);
    std::filesystem::copy_file(root + "/keys/made.key", server);
    std::filesystem::copy_file(root + "/keys/made.pub", root + "/server.pub");
    ::chmod((root + "/client.key").c_str(), 0640);
    ServerProcess serving({"--device", "signal", "--name", "gen1", "--curve-keys", root + "/keys"});
    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    try {
        remote.init({{"Url", serving.endpoint()},
                     {"Device", "gen1"},
                     {"ServerKey", root + "/server.pub"},
                     {"ClientKey", root + "/client.key"}});
        ADD_FAILURE() << "a secret key others can read was taken";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), "tovan:remote:badKeyFile");
    }
}

} // namespace
} // namespace remotetest
