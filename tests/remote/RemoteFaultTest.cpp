// What goes wrong between a remote device and its server: a server that dies, a client that
// vanishes, keys the server does not accept, frames that make no sense, buffers that go missing.
#include "ChildProcess.hpp"
#include "RawPeer.hpp"
#include "RemoteHost.hpp"
#include <tovanremote/CurveKey.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string_view>
#include <thread>

namespace remotetest {
namespace {

using tovanremote::MessageType;

// Short times, so that a lost peer is noticed quickly: with three silent heartbeats ending a
// session, 0.2 seconds means about 0.6. The entries set here replace those of the same name in
// options.
std::map<std::string, std::string> remoteOptions(const std::string& endpoint,
                                                 const std::string& device,
                                                 std::map<std::string, std::string> options = {}) {
    options["Url"] = endpoint;
    options["Device"] = device;
    options["Heartbeat"] = "0.2";
    options["RequestTimeout"] = "1";
    options["ConnectTimeout"] = "1";
    return options;
}

// Runs step and says whether it returned within seconds: a guard against a hang, not a measure.
bool returnsWithin(double seconds, const std::function<void()>& step) {
    // The steady clock does not jump when the system time is set, which would falsify the measure.
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);
}

// Opens a session by hand on a server of the loopback device named "lb", with the window asked
// for: the session's number, or 0 when a step went unanswered. reply ends as OPENED's.
std::uint64_t openLoopbackByHand(RawPeer& client, std::uint32_t window,
                                 std::vector<std::string>& reply) {
    client.send(MessageType::HELLO, 0, {tovanremote::encodeHello("lb", 1000)});
    if (!client.receiveType(MessageType::WELCOME, reply, 10.0)) {
        return 0;
    }
    const std::uint64_t session =
        tovanremote::decodeHeader(reply[0].data(), reply[0].size()).session;
    client.send(MessageType::INIT, session, {tovanremote::encodeProperties({})});
    if (!client.receiveType(MessageType::INIT_DONE, reply, 10.0)) {
        return 0;
    }
    client.send(MessageType::OPEN, session, {tovanremote::encodeOpen({}, window)});
    return client.receiveType(MessageType::OPENED, reply, 10.0) ? session : 0;
}

TEST(RemoteFaults, AServerKilledMidStreamGivesAnErrorEventAndCloseAndTermReturn) {
    auto server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--device", "signal", "--name", "gen1"});
    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    // On a busy machine a server may take seconds to answer init and open, and a heartbeat may
    // come late: the deadlines that are not under test are generous, so that init and open
    // throw no timeout and the link is not given up before the kill.
    std::map<std::string, std::string> options =
        remoteOptions(server->endpoint(), "gen1", {{"SampleRate", "10000"}});
    options["RequestTimeout"] = "60";
    options["ConnectTimeout"] = "60";
    options["Heartbeat"] = "1";
    remote.init(options);
    remote.channel->open({});
    EXPECT_GE(remote.read(500, 30.0).size(), 500u);
    ASSERT_FALSE(remote.events.has("tovan:remote:connectionLost"));
    ASSERT_TRUE(server->process().signal(SIGKILL));
    EXPECT_TRUE(fixture::eventually(
        [&] { return remote.events.has("tovan:remote:connectionLost"); }, 30.0));
    EXPECT_TRUE(fixture::eventually(
        [&] { return remote.channel->getInputStream()->isDeviceDone(); }, 30.0));
    EXPECT_TRUE(returnsWithin(5.0, [&] {
        remote.channel->close();
        remote.channel->term();
    }));
}

// Large output buffers travel without a copy, ZeroMQ reading them where they lie until it has
// sent them: when the server dies while they are on the way, each is released once, no sooner
// than ZeroMQ is done with it (under AddressSanitizer, a read of a released buffer ends the
// test), and close and term still return.
TEST(RemoteFaults, AServerKilledWhileLargeOutputIsOnTheWayLeavesEveryBufferReleasedOnce) {
    auto server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--device", "loopback", "--name", "lb"});
    Host remote(REMOTE_DEVICE_PATH, 1u << 20, 1u << 20);
    std::map<std::string, std::string> options = remoteOptions(server->endpoint(), "lb", {});
    options["RequestTimeout"] = "60";
    options["ConnectTimeout"] = "60";
    options["Heartbeat"] = "1";
    remote.init(options);
    remote.channel->open({});
    const std::vector<double> samples(16384, 0.25); // 128 KiB a buffer, sent in place
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t written = 0;
    while (written < 64 && std::chrono::steady_clock::now() < deadline) {
        written += remote.write(samples) > 0 ? 1 : 0;
        remote.read(1, 0.001);
    }
    ASSERT_GT(written, 0u);
    ASSERT_TRUE(server->process().signal(SIGKILL));
    for (int i = 0; i < 64 && !remote.events.has("tovan:remote:connectionLost"); ++i) {
        remote.write(samples);
    }
    EXPECT_TRUE(fixture::eventually(
        [&] { return remote.events.has("tovan:remote:connectionLost"); }, 30.0));
    EXPECT_TRUE(returnsWithin(10.0, [&] {
        remote.channel->close();
        remote.channel->term();
    }));
}

TEST(RemoteFaults, AServerThatNeverAnswersFailsInitWithinTheConnectTimeout) {
    // The socket accepts connections, as ZeroMQ does that on its own thread, but the test never
    // reads from it. The client thus has a connection and no reply, which is a different case from
    // a refused port.
    RawPeer silent(zmq::socket_type::router);
    silent.socket.bind("tcp://127.0.0.1:*");
    // The bind left the port to the system, and last_endpoint gives the address with the real
    // number.
    const std::string endpoint = silent.socket.get(zmq::sockopt::last_endpoint);
    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    // ConnectTimeout is 1 second, so the limit of 5 leaves room for a slow machine and still
    // catches an init that ignores it.
    EXPECT_TRUE(returnsWithin(5.0, [&] {
        try {
            remote.init(remoteOptions(endpoint, "gen1"));
            ADD_FAILURE() << "init succeeded without a server";
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:remote:couldNotConnect");
        }
    }));
    // A channel whose init failed must still be termed without waiting for the silent peer.
    EXPECT_TRUE(returnsWithin(5.0, [&] { remote.channel->term(); }));
}

TEST(RemoteFaults, TheServerFreesTheChannelOfAClientThatVanished) {
    ServerProcess server({"--device", "signal", "--name", "gen1"});
    // The tool is a process of its own so that it can be killed outright; a host inside the test
    // could only vanish by closing properly.
    ChildProcess tool({TOVAN_STREAM_PATH, "--device", "remote", "--option",
                       "Url=" + server.endpoint(), "--option", "Device=gen1", "--option",
                       "Heartbeat=0.2", "--direction", "in", "--duration", "0", "-q"});
    // The tool may be killed only once the server has opened the device for it, or there would be
    // no session to free.
    ASSERT_TRUE(server.process().waitForError("opened device gen1", 30.0))
        << server.process().err();
    ASSERT_TRUE(tool.signal(SIGKILL));
    // The server reports the end of the session on its standard error, and must itself go on
    // running.
    EXPECT_TRUE(server.process().waitForError(" ended: ", 10.0)) << server.process().err();
    EXPECT_FALSE(server.process().hasEnded());
}

// Keys made by the server itself: its own pair, one client it lists and one it does not.
class RemoteCurve : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = folder.path();
        // Creating the inner folder also creates keys, which has to exist before the server's own
        // pair is written into it.
        std::filesystem::create_directories(root + "/keys/clients");
        // The server's pair goes into the folder it will be started with, while the clients' pairs
        // stay outside, where the server does not look for them.
        for (const char* const name : {"keys/server", "good", "bad"}) {
            ChildProcess make({TOVAN_SERVE_PATH, "--make-key", root + "/" + name});
            int code = -1;
            // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with
            // half of the keys.
            ASSERT_TRUE(make.waitForEnd(30.0, code));
            ASSERT_EQ(code, 0) << make.err();
        }
        // This copy is the only difference between good and bad: just the public half is listed,
        // and it is in place before the server starts.
        std::filesystem::copy_file(root + "/good.pub", root + "/keys/clients/good.pub");
        server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--device", "signal", "--name", "gen1", "--curve-keys", root + "/keys"});
    }

    // A client needs the public key of the server and its own private key. The name selects the
    // pair, so "bad" gives a well-formed key that is merely not listed.
    std::map<std::string, std::string> keyed(const std::string& client) const {
        return remoteOptions(server->endpoint(), "gen1",
                             {{"ServerKey", folder.path() + "/keys/server.pub"},
                              {"ClientKey", folder.path() + "/" + client + ".key"}});
    }

    // Members are destroyed in reverse order, so the server ends before the folder with its keys
    // is removed.
    ScratchFolder folder;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(RemoteCurve, AListedClientStreamsAndAnUnknownKeyOrNoKeyIsRefused) {
    {
        // The listed client's deadlines are not under test: generous, so that a handshake on a
        // loaded machine is not taken for a refusal.
        std::map<std::string, std::string> options = keyed("good");
        options["ConnectTimeout"] = "60";
        options["RequestTimeout"] = "60";
        options["Heartbeat"] = "1";
        Host good(REMOTE_DEVICE_PATH, 4096, 4096);
        good.init(options);
        good.channel->open({});
        EXPECT_GE(good.read(200, 30.0).size(), 200u);
        good.channel->close();
        good.channel->term();
    }
    for (const auto& options : {keyed("bad"), remoteOptions(server->endpoint(), "gen1")}) {
        Host refused(REMOTE_DEVICE_PATH, 4096, 4096);
        try {
            refused.init(options);
            ADD_FAILURE() << "a client the server does not list got in";
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:remote:couldNotConnect");
        }
    }
    EXPECT_TRUE(server->process().waitForError("refused a client", 10.0))
        << server->process().err();
    const std::string bad =
        tovanremote::readKeyFile(folder.path() + "/bad.key", tovanremote::KeyKind::SECRET);
    EXPECT_EQ(server->process().err().find(bad), std::string::npos);
}

// A session opened by hand on a loopback: what comes back is exactly the valid buffer.
TEST(RemoteFaults, BadPayloadsAreRefusedBeforeTheyReachTheDevice) {
    ServerProcess server({"--device", "loopback", "--name", "lb"});
    RawPeer client(zmq::socket_type::dealer);
    client.socket.connect(server.endpoint());
    std::vector<std::string> reply;
    const std::uint64_t session = openLoopbackByHand(client, 8, reply);
    ASSERT_NE(session, 0u) << "the loopback server did not open a session";

    auto* const valid = new tovandevkit::SampleBuffer<double>(std::vector<double>{1.5, -2.5, 3.5});
    const std::string payload = tovanremote::encodePayload(*valid, valid->getDescription());
    valid->release();
    std::string huge = payload;
    const std::uint32_t hugeCount = 0xFFFFFFFFu;
    std::memcpy(&huge[4], &hugeCount, 4);
    const std::vector<std::string> bad{payload.substr(0, payload.size() - 1), huge,
                                       payload.substr(0, 10), std::string()};
    for (const std::string& body : bad) {
        client.send(MessageType::DATA, session, dataBodies(0, body));
        ASSERT_TRUE(client.receiveType(MessageType::ERROR, reply, 10.0));
        const auto refusal = tovanremote::decodeRefusal(reply[1].data(), reply[1].size());
        EXPECT_EQ(refusal.identifier, "tovan:remote:badMessage");
    }
    client.send(MessageType::DATA, session, dataBodies(0, payload));
    ASSERT_TRUE(client.receiveType(MessageType::DATA, reply, 10.0));
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(tovanremote::checkData(reply[1].data(), reply[1].size(), reply[2].size()).sequence,
              0u);
    EXPECT_EQ(reply[1].substr(8) + reply[2], payload);
    EXPECT_TRUE(server.process().waitForError("refused a message", 10.0));
}

// Seeded random messages of every sort, a bounded number of them, from several peers; the
// server keeps serving, and a client afterwards streams as if nothing had happened.
TEST(RemoteFaults, TheServerSurvivesAFuzzedStreamOfFrames) {
    ServerProcess server({"--device", "loopback", "--name", "lb"});
    std::mt19937 random(20261223);
    const auto bytes = [&](std::size_t most) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, most)(random), '\0');
        for (char& c : text) {
            c = static_cast<char>(random());
        }
        return text;
    };
    for (int peer = 0; peer < 4; ++peer) {
        RawPeer fuzzer(zmq::socket_type::dealer);
        fuzzer.socket.connect(server.endpoint());
        std::uint64_t session = 0;
        fuzzer.send(MessageType::HELLO, 0, {tovanremote::encodeHello("lb", 10000)});
        std::vector<std::string> reply;
        if (fuzzer.receiveType(MessageType::WELCOME, reply, 10.0)) {
            session = tovanremote::decodeHeader(reply[0].data(), reply[0].size()).session;
        }
        for (int message = 0; message < 500; ++message) {
            const auto type =
                static_cast<MessageType>(std::uniform_int_distribution<int>(0, 18)(random));
            std::vector<std::string> frames;
            switch (random() % 5) {
            case 0: // anything at all
                for (int i = 0, n = static_cast<int>(random() % 6); i <= n; ++i) {
                    frames.push_back(bytes(40));
                }
                break;
            case 1: // a header and a random body
                frames = {tovanremote::encodeHeader(type, session), bytes(64)};
                break;
            case 2: // a header, a right-sized but random body, wrong frame counts
                frames = {tovanremote::encodeHeader(type, random() % 2 ? session : random())};
                for (int i = 0, n = static_cast<int>(random() % 4); i < n; ++i) {
                    frames.push_back(bytes(16));
                }
                break;
            case 3: { // data with a damaged payload
                std::string payload(tovanremote::PAYLOAD_HEADER_SIZE + 16, '\0');
                for (char& c : payload) {
                    c = static_cast<char>(random() % 4 == 0 ? random() : 0);
                }
                frames = {tovanremote::encodeHeader(MessageType::DATA, session)};
                for (const std::string& body : dataBodies(random(), payload)) {
                    frames.push_back(body);
                }
                break;
            }
            default: { // a header whose magic or version is damaged
                std::string header = tovanremote::encodeHeader(type, session);
                header[random() % 8] ^= static_cast<char>(1 + random() % 255);
                frames = {header, bytes(8)};
            }
            }
            fuzzer.send(frames);
            while (fuzzer.receive(reply, 0.0)) {
            }
        }
    }
    ASSERT_FALSE(server.process().hasEnded()) << server.process().err();
    EXPECT_TRUE(server.process().waitForError("refused a message", 10.0));

    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    remote.init(remoteOptions(server.endpoint(), "lb"));
    remote.channel->open({});
    const std::vector<double> samples{1, 2, 3, 4, 5};
    ASSERT_EQ(remote.write(samples), 5u);
    EXPECT_EQ(remote.read(5, 30.0), samples);
    remote.channel->close();
    remote.channel->term();
    // A stop ends every session and the process cleanly (under the sanitizers: no leak either).
    ASSERT_TRUE(server.process().signal(SIGTERM));
    int code = -1;
    ASSERT_TRUE(server.process().waitForEnd(30.0, code));
    EXPECT_EQ(code, 0) << server.process().err();
}

// A server played by the test, on its own thread: it welcomes, answers init, close and term, and
// hands OPEN (and INIT, when it is given a reply of its own) to the test's script, which answers
// through answer() and may go on sending. A bounded life: it ends at TERM or after 60 s.
class ScriptedServer {
public:
    using Bodies = std::vector<std::string>;
    // Called on the server's thread with the request's frames.
    using Script = std::function<void(ScriptedServer&, const std::vector<std::string>&)>;

    explicit ScriptedServer(Script onOpen, Script onInit = nullptr)
        : fake(zmq::socket_type::router), onOpen(std::move(onOpen)), onInit(std::move(onInit)) {
        fake.socket.bind("tcp://127.0.0.1:*");
        endpoint = fake.socket.get(zmq::sockopt::last_endpoint);
        thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer() { thread.join(); }

    void answer(MessageType type, const Bodies& bodies, std::uint64_t session = SESSION) {
        std::vector<std::string> reply{routing, tovanremote::encodeHeader(type, session)};
        reply.insert(reply.end(), bodies.begin(), bodies.end());
        fake.send(reply);
    }
    static std::string payloadOf(std::size_t samples, double value) {
        auto* const buffer =
            new tovandevkit::SampleBuffer<double>(std::vector<double>(samples, value));
        const std::string payload = tovanremote::encodePayload(*buffer, buffer->getDescription());
        buffer->release();
        return payload;
    }
    // A DATA message of one payload whose samples are sent where they lie: payload must outlive
    // the server.
    void sendDataInPlace(std::uint64_t sequence, const std::string& payload) {
        const std::string header = tovanremote::encodeHeader(MessageType::DATA, SESSION);
        const std::string head = tovanremote::encodeSequence(sequence) +
                                 payload.substr(0, tovanremote::PAYLOAD_HEADER_SIZE);
        for (const std::string* frame : std::vector<const std::string*>{&routing, &header, &head}) {
            zmq::message_t message(frame->data(), frame->size());
            fake.socket.send(message, zmq::send_flags::sndmore);
        }
        zmq::message_t samples(const_cast<char*>(payload.data()) + tovanremote::PAYLOAD_HEADER_SIZE,
                               payload.size() - tovanremote::PAYLOAD_HEADER_SIZE, nullptr);
        fake.socket.send(samples, zmq::send_flags::none);
    }
    // A DATA message of one payload, whose samples are copied once only (into the message): a
    // test may send many large ones.
    void sendData(std::uint64_t sequence, const std::string& payload) {
        const std::size_t cut = std::min(payload.size(), tovanremote::PAYLOAD_HEADER_SIZE);
        const std::string header = tovanremote::encodeHeader(MessageType::DATA, SESSION);
        const std::string head = tovanremote::encodeSequence(sequence) + payload.substr(0, cut);
        fake.sendViews(std::vector<std::string_view>{routing, header, head,
                                                     std::string_view(payload).substr(cut)});
    }

    static constexpr std::uint64_t SESSION = 77;
    RawPeer fake;
    std::string endpoint;

private:
    void serve() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool termed = false;
        std::vector<std::string> frames;
        while (!termed && std::chrono::steady_clock::now() < deadline) {
            if (!fake.receive(frames, 0.05) || frames.size() < 2) {
                continue;
            }
            routing = frames[0];
            switch (tovanremote::decodeHeader(frames[1].data(), frames[1].size()).type) {
            case MessageType::HELLO:
                answer(MessageType::WELCOME, {tovanremote::encodeWelcome(true, false)});
                break;
            case MessageType::INIT:
                if (onInit) {
                    onInit(*this, frames);
                } else {
                    answer(MessageType::INIT_DONE, {tovanremote::encodeProperties({})});
                }
                break;
            case MessageType::OPEN:
                onOpen(*this, frames);
                break;
            case MessageType::CLOSE:
                answer(MessageType::CLOSED, {});
                break;
            case MessageType::TERM:
                answer(MessageType::TERMED, {});
                termed = true;
                break;
            default:
                answer(MessageType::HEARTBEAT, {});
            }
        }
    }

    Script onOpen;
    Script onInit;
    std::string routing;
    std::thread thread;
};

// Buffers numbered out of turn: one missing is a gap lost on the network, and said; one that came
// already is dropped, and said, never delivered twice nor taken for a gap.
TEST(RemoteFaults, AMissingSequenceNumberBecomesAGapFlagAndAnEvent) {
    struct Case {
        std::vector<std::uint64_t> sent;
        std::vector<bool> gaps; // of the buffers delivered
        const char* event;
    };
    const std::vector<Case> cases{
        {{0, 1, 3}, {false, false, true}, "tovan:remote:sequenceGap"},
        {{0, 1, 1, 2}, {false, false, false}, "tovan:remote:duplicateInput"},
        {{0, 1, 0, 1, 2, 2}, {false, false, false}, "tovan:remote:duplicateInput"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(std::string(one.event) + " after " + std::to_string(one.sent.size()));
        ScriptedServer server([&](ScriptedServer& fake, const std::vector<std::string>&) {
            fake.answer(MessageType::OPENED, {tovanremote::encodeCount(0)});
            for (const std::uint64_t sequence : one.sent) {
                fake.sendData(sequence, ScriptedServer::payloadOf(4, double(sequence)));
            }
        });
        Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
        remote.init(remoteOptions(server.endpoint, "any", {{"Heartbeat", "5"}}));
        remote.channel->open({});
        std::vector<tovandevkit::SampleDescription> descriptions;
        EXPECT_EQ(remote.read(4 * one.gaps.size(), 30.0, &descriptions).size(),
                  4 * one.gaps.size());
        // Anything delivered twice would come with the next buffer; the link has taken all.
        EXPECT_TRUE(fixture::eventually([&] { return remote.events.has(one.event); }, 10.0));
        EXPECT_EQ(remote.channel->getInputStream()->getDataAvailable(), 0u);
        ASSERT_EQ(descriptions.size(), one.gaps.size());
        for (std::size_t i = 0; i < one.gaps.size(); ++i) {
            EXPECT_EQ(descriptions[i].gapBefore, one.gaps[i]) << "buffer " << i;
            if (one.gaps[i]) {
                EXPECT_EQ(descriptions[i].gapOrigin, tovandevkit::GapOrigin::NETWORK);
            }
        }
        const bool duplicate = std::string(one.event) == "tovan:remote:duplicateInput";
        EXPECT_EQ(remote.events.has("tovan:remote:sequenceGap"), !duplicate);
        remote.channel->close();
        remote.channel->term();
    }
}

// A client of the first version of the wire (its samples after their description, in one frame)
// is refused with the reason, never served as if it spoke this one.
TEST(RemoteFaults, AClientOfAnotherWireVersionIsRefusedWithTheReason) {
    ServerProcess server({"--device", "loopback", "--name", "lb"});
    RawPeer client(zmq::socket_type::dealer);
    client.socket.connect(server.endpoint());
    std::string header = tovanremote::encodeHeader(MessageType::HELLO, 0);
    const std::uint16_t first = 1;
    std::memcpy(&header[4], &first, sizeof(first));
    client.send({header, tovanremote::encodeHello("lb", 1000)});
    std::vector<std::string> reply;
    ASSERT_TRUE(client.receiveType(MessageType::ERROR, reply, 10.0));
    const auto refusal = tovanremote::decodeRefusal(reply[1].data(), reply[1].size());
    EXPECT_EQ(refusal.identifier, "tovan:remote:badMessage");
    EXPECT_NE(refusal.text.find("version 1"), std::string::npos) << refusal.text;
    EXPECT_FALSE(client.receiveType(MessageType::WELCOME, reply, 0.5));
}

// Buffers that come several in one message are taken one by one, as if each had come alone: in
// order, numbered from the message's first. A message that does not add up (its samples cut
// short, as by a server that stopped in the middle of writing it) is refused whole, none of its
// buffers delivered, and the next buffer kept marks the gap.
TEST(RemoteFaults, BuffersInOneMessageArriveInOrderAndABrokenMessageIsAGap) {
    ScriptedServer server([&](ScriptedServer& fake, const std::vector<std::string>&) {
        fake.answer(MessageType::OPENED, {tovanremote::encodeCount(0)});
        std::vector<std::string> first;
        std::vector<std::string> broken;
        std::vector<std::string> last;
        for (int i = 0; i < 3; ++i) {
            first.push_back(ScriptedServer::payloadOf(2, i));
            broken.push_back(ScriptedServer::payloadOf(2, 10 + i));
        }
        last.push_back(ScriptedServer::payloadOf(2, 6));
        last.push_back(ScriptedServer::payloadOf(2, 7));
        fake.answer(MessageType::DATA, batchBodies(0, first));
        std::vector<std::string> cut = batchBodies(3, broken);
        cut[1].pop_back();
        fake.answer(MessageType::DATA, cut);
        fake.answer(MessageType::DATA, batchBodies(6, last));
    });
    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    remote.init(remoteOptions(server.endpoint, "any", {{"Heartbeat", "5"}}));
    remote.channel->open({});
    std::vector<tovandevkit::SampleDescription> descriptions;
    const std::vector<double> samples = remote.read(10, 30.0, &descriptions);
    EXPECT_EQ(samples, (std::vector<double>{0, 0, 1, 1, 2, 2, 6, 6, 7, 7}));
    ASSERT_EQ(descriptions.size(), 5u);
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        EXPECT_EQ(descriptions[i].gapBefore, i == 3) << "buffer " << i;
    }
    EXPECT_EQ(descriptions[3].gapOrigin, tovandevkit::GapOrigin::NETWORK);
    EXPECT_TRUE(fixture::eventually(
        [&] {
            return remote.events.has("tovan:remote:badMessage") &&
                   remote.events.has("tovan:remote:sequenceGap");
        },
        10.0));
    remote.channel->close();
    remote.channel->term();
}

// The server takes output against the window it granted whatever the messages carry: of one
// message of more buffers than the window, the first window's worth goes to the device, in order,
// and each one beyond is refused on its own; what the device gives back comes back in order,
// numbered on.
TEST(RemoteFaults, AMessageOfMoreBuffersThanTheWindowIsTakenUpToTheWindow) {
    ServerProcess server({"--device", "loopback", "--name", "lb"});
    RawPeer client(zmq::socket_type::dealer);
    client.socket.connect(server.endpoint());
    std::vector<std::string> reply;
    const std::uint64_t session = openLoopbackByHand(client, 1000, reply);
    ASSERT_NE(session, 0u) << "the loopback server did not open a session";
    const std::uint32_t window = tovanremote::decodeCount(reply[1].data(), reply[1].size());
    const std::size_t sent = window + 6;
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < sent; ++i) {
        payloads.push_back(ScriptedServer::payloadOf(3, static_cast<double>(i)));
    }
    client.send(MessageType::DATA, session, batchBodies(0, payloads));

    std::vector<double> back;
    std::uint64_t next = 0;
    std::size_t refused = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((back.size() < 3 * window || refused < sent - window) &&
           std::chrono::steady_clock::now() < deadline) {
        if (!client.receive(reply, 0.05)) {
            continue;
        }
        const tovanremote::Header header =
            tovanremote::decodeHeader(reply[0].data(), reply[0].size());
        if (header.type == MessageType::ERROR) {
            const auto refusal = tovanremote::decodeRefusal(reply[1].data(), reply[1].size());
            EXPECT_EQ(refusal.identifier, "tovan:remote:noCredit");
            ++refused;
        }
        if (header.type != MessageType::DATA) {
            continue;
        }
        const tovanremote::DataHead data =
            tovanremote::checkData(reply[1].data(), reply[1].size(), reply[2].size());
        EXPECT_EQ(data.sequence, next);
        for (std::size_t i = 0; i < data.entries.size(); ++i) {
            tovandevkit::SampleBufferBase* const buffer =
                tovanremote::decodeEntry(reply[1].data(), i, data.entries[i], reply[2].data());
            const double* const values = static_cast<const double*>(buffer->getSamples());
            back.insert(back.end(), values, values + buffer->getCount());
            buffer->release();
        }
        next += data.entries.size();
    }
    EXPECT_EQ(refused, sent - window);
    ASSERT_EQ(back.size(), 3 * window);
    for (std::size_t i = 0; i < back.size(); ++i) {
        ASSERT_EQ(back[i], static_cast<double>(i / 3)) << "sample " << i;
    }
    client.send(MessageType::TERM, session);
    EXPECT_TRUE(client.receiveType(MessageType::TERMED, reply, 10.0));
}

// A server that cannot read a request refuses it with session 0 (it cannot tell whose it is):
// the request fails at once with the server's reason, not after its timeout.
TEST(RemoteFaults, ARefusalOfSessionZeroFailsTheRequestWithTheServersReason) {
    ScriptedServer server(
        [](ScriptedServer& fake, const std::vector<std::string>&) {
            fake.answer(MessageType::OPENED, {tovanremote::encodeCount(0)});
        },
        [](ScriptedServer& fake, const std::vector<std::string>&) {
            fake.answer(
                MessageType::ERROR,
                {tovanremote::encodeRefusal(tovanremote::Refusal{
                    MessageType::HEARTBEAT, "tovan:remote:badMessage", "A property has no name."})},
                0);
        });
    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    EXPECT_TRUE(returnsWithin(5.0, [&] {
        try {
            remote.init(remoteOptions(server.endpoint, "any", {{"RequestTimeout", "20"}}));
            ADD_FAILURE() << "init succeeded though the server refused it";
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:remote:badMessage");
            EXPECT_STREQ(error.getMessage(), "A property has no name.");
        }
    }));
    EXPECT_FALSE(remote.events.has("tovan:remote:badMessage"));
    remote.channel->term();
}

// A server sends far more bytes than the input stream takes (within the credit: the window is
// large): the client keeps MaxMemory of them, drops the rest with one error event, and marks the
// samples dropped as a gap on the next buffer kept. An event after the flood says when the client
// has seen all of it, as it handles messages in order.
TEST(RemoteFaults, InputPastMaxMemoryIsDroppedNotHeld) {
    constexpr std::size_t SAMPLES = 131072; // a megabyte a buffer
    constexpr std::uint64_t FLOOD = 40;
    // Made before the server's ZeroMQ threads start and sent from where it lies: under
    // ThreadSanitizer, a copy made while ZeroMQ's I/O thread runs looks like a race on every word
    // it sends (its hand-over is not seen), and reporting them all would starve a busy machine.
    const std::string payload = ScriptedServer::payloadOf(SAMPLES, 1.0);
    ScriptedServer server([&](ScriptedServer& fake, const std::vector<std::string>&) {
        fake.answer(MessageType::OPENED, {tovanremote::encodeCount(0)});
        for (std::uint64_t sequence = 0; sequence < FLOOD; ++sequence) {
            fake.sendDataInPlace(sequence, payload);
        }
        fake.sendData(FLOOD, ScriptedServer::payloadOf(4, 2.0));
        tovanremote::Event done;
        done.type = "warning";
        done.identifier = "tovan:test:floodSent";
        fake.answer(MessageType::EVENT, {tovanremote::encodeEvent(done)});
    });
    Host remote(REMOTE_DEVICE_PATH, SAMPLES, 4096);
    remote.init(remoteOptions(server.endpoint, "any",
                              {{"Heartbeat", "5"}, {"Window", "4096"}, {"MaxMemory", "4194304"}}));
    remote.channel->open({});
    ASSERT_TRUE(
        fixture::eventually([&] { return remote.events.has("tovan:test:floodSent"); }, 60.0));
    EXPECT_TRUE(remote.events.has("tovan:remote:memoryBudget"));
    std::vector<tovandevkit::SampleDescription> descriptions;
    const std::vector<double> read = remote.read(FLOOD * SAMPLES + 4, 3.0, &descriptions);
    ASSERT_FALSE(descriptions.empty());
    ASSERT_GE(read.size(), 4u);
    const std::size_t kept = read.size() - 4;
    // At most 4 MiB waiting, and the one buffer the stream's queue took.
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 5 * SAMPLES);
    EXPECT_EQ(read.back(), 2.0);
    // Every sample sent is kept or counted in a gap. On a busy machine the host may read between
    // drops, so the losses can come as more than one gap.
    std::uint64_t lost = 0;
    int gaps = 0;
    for (const tovandevkit::SampleDescription& description : descriptions) {
        if (description.gapBefore) {
            ++gaps;
            EXPECT_EQ(description.gapOrigin, tovandevkit::GapOrigin::HOST_QUEUE);
            lost += description.lostCount;
        }
    }
    EXPECT_GE(gaps, 1);
    EXPECT_EQ(lost + kept, FLOOD * SAMPLES);
    remote.channel->close();
    remote.channel->term();
}

// A buffer of MaxMemory is kept when nothing else waits (so a device of large buffers still
// streams), and with its head it holds a little more than MaxMemory: once it waits, nothing more
// may join it, the room left is none, not a count that wrapped around below zero.
TEST(RemoteFaults, InputAfterABufferOfMaxMemoryIsDroppedNotHeld) {
    constexpr std::size_t LARGE = 131072; // a megabyte a buffer: MaxMemory and the largest frame
    constexpr std::size_t SMALL = 65536;
    constexpr std::uint64_t FLOOD = 20;
    const std::string large = ScriptedServer::payloadOf(LARGE, 1.0);
    const std::string small = ScriptedServer::payloadOf(SMALL, 1.0);
    ScriptedServer server([&](ScriptedServer& fake, const std::vector<std::string>&) {
        fake.answer(MessageType::OPENED, {tovanremote::encodeCount(0)});
        // The first enters the stream's queue (of one such buffer), the second waits.
        fake.sendDataInPlace(0, large);
        fake.sendDataInPlace(1, large);
        for (std::uint64_t sequence = 2; sequence < FLOOD + 2; ++sequence) {
            fake.sendDataInPlace(sequence, small);
        }
        fake.sendData(FLOOD + 2, ScriptedServer::payloadOf(4, 2.0));
        tovanremote::Event done;
        done.type = "warning";
        done.identifier = "tovan:test:floodSent";
        fake.answer(MessageType::EVENT, {tovanremote::encodeEvent(done)});
    });
    Host remote(REMOTE_DEVICE_PATH, LARGE, 4096);
    remote.init(remoteOptions(server.endpoint, "any",
                              {{"Heartbeat", "5"}, {"Window", "4096"}, {"MaxMemory", "1048576"}}));
    remote.channel->open({});
    ASSERT_TRUE(
        fixture::eventually([&] { return remote.events.has("tovan:test:floodSent"); }, 60.0));
    EXPECT_TRUE(remote.events.has("tovan:remote:memoryBudget"));
    const std::vector<double> read = remote.read(2 * LARGE + FLOOD * SMALL + 4, 3.0);
    // The large buffers (the second is dropped too when it comes before the stream's queue took
    // the first), and on a busy machine a few more that came after the host took one; never the
    // whole flood.
    EXPECT_GE(read.size(), LARGE);
    EXPECT_LE(read.size(), 2 * LARGE + 4 * SMALL + 4);
    remote.channel->close();
    remote.channel->term();
}

} // namespace
} // namespace remotetest
