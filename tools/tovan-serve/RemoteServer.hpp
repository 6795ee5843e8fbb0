#pragma once

#include "LogText.hpp"
#include "MemoryBudget.hpp"
#include "ServedDevice.hpp"
#include "ServerSession.hpp"

#include <tovancore/Converter.hpp>
#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>
#include <tovanremote/WakeSignal.hpp>
#include <tovanremote/WireCodec.hpp>

#include <zmq.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tovanserve {

struct CurveServerKeys;

// What the server serves, and how.
struct ServerSettings {
    std::map<std::string, ServedDevice> devices; // by the name on the wire
    std::string converterPath;                   // the wire converter module
    std::string bind = "tcp://127.0.0.1:5555";
    unsigned int queueCounts = 65536;   // each session's input and output limit
    std::size_t maxSessions = 64;       // each one holds a device: a client cannot make more
    std::size_t maxSessionsPerPeer = 4; // of one connection
    std::size_t maxMemory = std::size_t(256) << 20;    // bytes held for the wire, all sessions
    std::size_t sessionMemory = std::size_t(64) << 20; // the same, one session
    std::chrono::milliseconds maxHeartbeat{10000};     // the longest a client may ask for
    std::chrono::milliseconds idleTimeout{60000};      // a session not open, asked nothing
};

// The server: one thread (the caller of run) owns the ROUTER socket and every session; device
// and pump threads only post to a session's outbox and wake it through an inproc socket guarded
// by a lock of its own. Requests are answered in the order they arrive; a message that does not
// decode, names no session of its sender or comes out of order is refused with ERROR and logged
// to log, and never reaches a channel. Text from outside is logged escaped and cut, and
// refusals at most a few a second (the rest counted).
class RemoteServer {
public:
    // curve: null for a server without authentication. Binds, and throws zmq::error_t when it
    // cannot.
    RemoteServer(const ServerSettings& settings, const CurveServerKeys* curve,
                 zmq::context_t& context, std::ostream& log);
    ~RemoteServer();

    // The endpoint bound, with the port the system chose for "*".
    std::string endpoint() const;
    // Serves until stop is set (checked at least every 50 ms); every session is then ended.
    void run(const std::atomic<bool>& stop);

private:
    using Frames = std::vector<zmq::message_t>;

    void wake();
    void receive();
    void handle(Frames& frames);
    void handleHello(const std::string& routing, const tovanremote::Header& header, Frames& frames);
    void handleRequest(ServerSession& session, const tovanremote::Header& header, Frames& frames);
    void takeOutput(ServerSession& session, Frames& frames);
    static tovanremote::WirePayload payloadOf(Frames& frames, const tovanremote::DataHead& data,
                                              std::size_t index);
    void serveSessions();
    void endSession(std::uint64_t id, const char* why);
    void send(const std::string& routing, std::uint64_t session, tovanremote::MessageType type,
              Frames body);
    void refuse(const std::string& routing, std::uint64_t session,
                tovanremote::MessageType inReplyTo, const std::string& identifier,
                const std::string& text);
    void warn(const std::string& routing, std::uint64_t session, const char* identifier,
              const std::string& text);
    std::string peerName(const std::string& routing) const;
    // A line about a refusal, let through by the limit.
    void logRefusal(const std::string& line);
    std::size_t sessionsOf(const std::string& routing) const;
    static std::uint64_t randomSessionId();

    const ServerSettings settings;
    zmq::context_t& context;
    std::ostream& log;
    zmq::socket_t router;
    tovanremote::WakeSignal wakeSignal; // the server thread's, which any thread may wake
    tovancore::Converter converter;
    MemoryBudget budget;
    LogLimit refusalLog;
    std::map<std::uint64_t, std::unique_ptr<ServerSession>> sessions;
    std::map<std::uint64_t, std::string> deviceOf; // the device name of each session
    // Sessions whose client a message could not reach: ended after the turn.
    std::set<std::uint64_t> unreachable;
};

} // namespace tovanserve
