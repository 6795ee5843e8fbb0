/*
 * Serves the configured devices to clients over one ROUTER socket, with a session for each device
 * a client opens. The run loop waits for traffic or a wake, handles a bounded batch of messages,
 * then lets each session send what it has. A message passes from receive to handle, which checks
 * its form and its owner, and on to handleHello or handleRequest; answers leave through send. A
 * failed send only marks the session's id, and serveSessions ends marked sessions once its loop
 * over them is done. Sessions share the converter and the memory budget, so they must be destroyed
 * before both.
 */
#include "RemoteServer.hpp"

#include "CurveAuthenticator.hpp"

#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>

#include <bravok/BkException.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iomanip>
#include <sstream>
#include <utility>

#include <sys/random.h>

namespace tovanserve {

using tovanremote::MessageType;

namespace {

std::string bodyOf(const zmq::message_t& frame) {
    return std::string(static_cast<const char*>(frame.data()), frame.size());
}

// Filled by push_back because a ZeroMQ message can be moved but not copied, which rules out an
// initializer list.
std::vector<zmq::message_t> bodyFrames(const std::string& bytes) {
    std::vector<zmq::message_t> frames;
    frames.push_back(tovanremote::frameOf(bytes));
    return frames;
}

// Gives the number, so a type value with no name can still be reported.
std::string typeName(MessageType type) { return std::to_string(static_cast<unsigned>(type)); }

} // namespace

RemoteServer::RemoteServer(const ServerSettings& settings, const CurveServerKeys* curve,
                           zmq::context_t& context, std::ostream& log)
    : settings(settings), context(context), log(log), router(context, zmq::socket_type::router),
      converter(settings.converterPath.c_str()), budget(settings.maxMemory),
      refusalLog(20, std::chrono::milliseconds(1000)) {
    // The options are set before bind, because ZeroMQ applies most of them only to binds and
    // connections made afterwards.
    router.set(zmq::sockopt::linger, 0);
    router.set(zmq::sockopt::maxmsgsize, tovanremote::MAX_FRAME_BYTES);
    // A message that cannot reach its client fails instead of being dropped unseen; with credit
    // bounding the data in flight, only a client that has gone or breaks the protocol gets there.
    router.set(zmq::sockopt::router_mandatory, 1);
    router.set(zmq::sockopt::sndhwm, 100000);
    router.set(zmq::sockopt::ipv6, tovanremote::namesIpv6Address(settings.bind) ? 1 : 0);
    // Without keys the socket takes clients unencrypted and unauthenticated. With them, ZeroMQ
    // asks the ZAP handler of this same context, so that handler has to be running on the context
    // passed in here.
    if (curve != nullptr) {
        router.set(zmq::sockopt::curve_server, 1);
        router.set(zmq::sockopt::curve_secretkey, curve->secretKey);
        router.set(zmq::sockopt::zap_domain, "tovan-serve");
    }
    router.bind(settings.bind);
}

RemoteServer::~RemoteServer() {
    // Each channel ends (term, then destroyed) before the converter they share.
    sessions.clear();
}

// Gives the address as bound, so a bind to a wildcard port shows the port the system chose.
std::string RemoteServer::endpoint() const { return router.get(zmq::sockopt::last_endpoint); }

void RemoteServer::run(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        bool held = false;
        for (const auto& entry : sessions) {
            held = held || entry.second->holdsOutput();
        }
        // Output held by a session may become deliverable without a message arriving, so the wait
        // shrinks from 50 ms to 1 ms while any session holds some. The timeout also bounds how
        // long a raised stop flag goes unseen.
        wakeSignal.waitFor(router, std::chrono::milliseconds(held ? 1 : 50));
        receive();
        serveSessions();
    }
    // endSession erases the entry it is given, so the first entry is a new one each time and the
    // loop ends.
    while (!sessions.empty()) {
        endSession(sessions.begin()->first, "the server is stopping");
    }
}

void RemoteServer::wake() { wakeSignal.wake(); }

// At most a bounded number of messages a turn, so that sessions are served between them.
void RemoteServer::receive() {
    Frames frames;
    std::size_t dropped = 0;
    for (int turn = 0; turn < 256 && tovanremote::receiveMessage(router, frames, dropped); ++turn) {
        // Copied before handle runs, since handling may move frames out of the vector and the
        // catch blocks still need the address.
        const std::string routing = frames.empty() ? std::string() : bodyOf(frames.front());
        if (dropped > 0) {
            logRefusal("refused a message of too many frames from " + peerName(routing));
            // No decoded header is at hand in this method, so its refusals carry session 0, an id
            // no session gets, and HEARTBEAT as the type replied to.
            refuse(routing, 0, MessageType::HEARTBEAT, "tovan:remote:badMessage",
                   "A message has more frames than any message of the protocol.");
            continue;
        }
        try {
            handle(frames);
        } catch (const bravok::BkException& error) {
            logRefusal("refused a message from " + peerName(routing) + ": " +
                       logText(error.getMessage()));
            refuse(routing, 0, MessageType::HEARTBEAT, error.getIdentifier(), error.getMessage());
        } catch (const std::exception& error) {
            logRefusal("a message from " + peerName(routing) + " failed: " + logText(error.what()));
            refuse(routing, 0, MessageType::HEARTBEAT, "tovan:remote:serverError", error.what());
        }
    }
}

void RemoteServer::handle(Frames& frames) {
    // Frame 0 is the client's routing id, which the ROUTER socket puts in front, and frame 1 is
    // the header.
    if (frames.size() < 2) {
        tovanremote::refuse("A message has no header frame.");
    }
    const std::string routing = bodyOf(frames[0]);
    const tovanremote::Header header =
        tovanremote::decodeHeader(frames[1].data(), frames[1].size());
    if (!tovanremote::isClientMessage(header.type)) {
        tovanremote::refuse("A client may not send a message of type " + typeName(header.type) +
                            ".");
    }
    // The extra one is the routing frame: a type of 2 frames arrives as 3. Later code indexes
    // frames[2] and frames[3] on the strength of this check.
    if (frames.size() != tovanremote::frameCountOf(header.type) + 1) {
        tovanremote::refuse("A message of type " + typeName(header.type) + " has " +
                            std::to_string(frames.size() - 1) + " frames, not " +
                            std::to_string(tovanremote::frameCountOf(header.type)) + ".");
    }
    if (header.type == MessageType::HELLO) {
        handleHello(routing, header, frames);
        return;
    }
    const auto found = sessions.find(header.session);
    // A session answers only to the connection that opened it. Another client's id gets the same
    // reply as an id that does not exist, so the reply does not tell which ids are in use.
    if (found == sessions.end() || found->second->routing() != routing) {
        refuse(routing, header.session, header.type, "tovan:remote:unknownSession",
               "The server has no session " + std::to_string(header.session) +
                   " of this client: it has ended or never was.");
        return;
    }
    ServerSession& session = *found->second;
    session.heard();
    // Heartbeats count as a sign of life but not as activity, so a client that sends nothing else
    // is not silent yet can still reach the idle timeout.
    if (header.type != MessageType::HEARTBEAT) {
        session.acted();
    }
    try {
        handleRequest(session, header, frames);
    } catch (const bravok::BkException& error) {
        // The refusal names the session and the request, so that the client can tell which of
        // its requests failed, also for a body that does not decode.
        if (std::string(error.getIdentifier()) == "tovan:remote:badMessage") {
            logRefusal("refused a message from " + peerName(routing) + ": " +
                       logText(error.getMessage()));
        }
        // Events the failed request raised go out before its refusal, the same order as events
        // before a successful answer.
        session.sendEvents([&](MessageType type, Frames body) {
            send(routing, header.session, type, std::move(body));
        });
        refuse(routing, header.session, header.type, error.getIdentifier(), error.getMessage());
    }
}

// Runs its checks from cheap to costly and builds the session last, so a refused client causes no
// device to be made. Refusals use session 0, because no id has been given out yet.
void RemoteServer::handleHello(const std::string& routing, const tovanremote::Header& header,
                               Frames& frames) {
    const tovanremote::Hello hello = tovanremote::decodeHello(frames[2].data(), frames[2].size());
    static_cast<void>(header);
    const auto device = settings.devices.find(hello.device);
    if (device == settings.devices.end()) {
        // The name is the client's own text here, hence logText. Once the lookup has succeeded it
        // equals a configured name, and the log lines further down write it as it is.
        logRefusal(peerName(routing) + " asked for the unknown device '" + logText(hello.device) +
                   "'");
        refuse(routing, 0, MessageType::HELLO, "tovan:remote:unknownDevice",
               "The server serves no device named '" + hello.device + "'.");
        return;
    }
    const std::chrono::milliseconds heartbeat(hello.heartbeatMilliseconds);
    // The session is built with the client's own heartbeat and ends after three missed ones, so a
    // very long heartbeat would keep a vanished client's session, and its place in the session
    // limit, for as long.
    if (heartbeat > settings.maxHeartbeat) {
        logRefusal(peerName(routing) + " refused: it asked for a heartbeat of " +
                   std::to_string(heartbeat.count()) + " ms");
        refuse(routing, 0, MessageType::HELLO, "tovan:remote:badHeartbeat",
               "The server takes heartbeats of at most " +
                   std::to_string(settings.maxHeartbeat.count()) + " ms, not " +
                   std::to_string(heartbeat.count()) + " ms.");
        return;
    }
    if (sessions.size() >= settings.maxSessions) {
        logRefusal(peerName(routing) + " refused: " + std::to_string(sessions.size()) +
                   " sessions are open already");
        refuse(routing, 0, MessageType::HELLO, "tovan:remote:tooManySessions",
               "The server has as many sessions open as it allows.");
        return;
    }
    // Counts by routing id, that is by connection, so one connection cannot use up the places of
    // the whole server.
    if (sessionsOf(routing) >= settings.maxSessionsPerPeer) {
        logRefusal(peerName(routing) + " refused: it has " +
                   std::to_string(settings.maxSessionsPerPeer) + " sessions open already");
        refuse(routing, 0, MessageType::HELLO, "tovan:remote:tooManySessions",
               "The server allows at most " + std::to_string(settings.maxSessionsPerPeer) +
                   " sessions of one connection at once.");
        return;
    }
    std::uint64_t id = 0;
    // Starting from 0 makes the loop draw at least once. It draws again for 0, which stands for
    // "no session" in refusals, and for an id in use.
    while (id == 0 || sessions.count(id) != 0) {
        id = randomSessionId();
    }
    try {
        // Entered in the maps only after construction has succeeded, so a device that throws here
        // leaves no entry behind.
        auto session = std::make_unique<ServerSession>(
            id, routing, device->second.module(), converter, [this] { wake(); },
            settings.queueCounts, heartbeat, budget, settings.sessionMemory);
        // Asked before the move below, after which this pointer is null.
        const bool input = session->servesInput();
        const bool output = session->servesOutput();
        sessions[id] = std::move(session);
        deviceOf[id] = hello.device;
        log << "tovan-serve: session " << id << " of " << peerName(routing) << " opened device "
            << hello.device << std::endl;
        send(routing, id, MessageType::WELCOME,
             bodyFrames(tovanremote::encodeWelcome(input, output)));
    } catch (const bravok::BkException& error) {
        log << "tovan-serve: device " << hello.device
            << " could not be made: " << logText(error.getMessage()) << std::endl;
        refuse(routing, 0, MessageType::HELLO, error.getIdentifier(), error.getMessage());
    }
}

void RemoteServer::handleRequest(ServerSession& session, const tovanremote::Header& header,
                                 Frames& frames) {
    const std::string& routing = session.routing();
    const std::uint64_t id = session.id();
    // Called after the session has done its work and before the reply is sent, so the client
    // receives the events a request caused ahead of the answer to it.
    const auto sendEvents = [&] {
        session.sendEvents(
            [&](MessageType type, Frames body) { send(routing, id, type, std::move(body)); });
    };
    switch (header.type) {
    case MessageType::INIT: {
        // handleHello fills deviceOf together with sessions, and endSession erases from both, so
        // at finds the name for a live session.
        const std::string& name = deviceOf.at(id);
        const auto custom = session.init(settings.devices.at(name).initOptions(
            name, tovanremote::decodeProperties(frames[2].data(), frames[2].size())));
        sendEvents();
        send(routing, id, MessageType::INIT_DONE,
             bodyFrames(tovanremote::encodeProperties(custom)));
        break;
    }
    case MessageType::OPEN: {
        const tovanremote::Open request =
            tovanremote::decodeOpen(frames[2].data(), frames[2].size());
        const std::string& name = deviceOf.at(id);
        // Comes before open, so options that make this throw leave the channel unopened.
        settings.devices.at(name).checkOpenOptions(name, request.options);
        const std::uint32_t credit = session.open(request);
        sendEvents();
        send(routing, id, MessageType::OPENED, bodyFrames(tovanremote::encodeCount(credit)));
        break;
    }
    case MessageType::CLOSE: {
        const unsigned long long discarded = session.close();
        // Read after close, so it counts the input that closing has left in the queue.
        const unsigned int unsent = session.queuedInput();
        sendEvents();
        // What close leaves behind on the server is told to the client, never dropped unseen.
        if (discarded > 0) {
            log << "tovan-serve: session " << id << " closed with " << discarded
                << " buffers of output not yet taken by the device" << std::endl;
            warn(routing, id, "tovan:remote:outputDiscarded",
                 std::to_string(discarded) +
                     " output buffers had not entered the remote output stream at close.");
        }
        if (unsent > 0) {
            warn(routing, id, "tovan:remote:inputLeftAtClose",
                 std::to_string(unsent) +
                     " input samples were still queued on the server at close; they are released "
                     "at term or read after the next open.");
        }
        send(routing, id, MessageType::CLOSED, {});
        break;
    }
    case MessageType::TERM:
        session.term();
        sendEvents();
        send(routing, id, MessageType::TERMED, {});
        // Destroys the session, so neither the session reference nor routing, which refers into
        // it, may be used after this call.
        endSession(id, "its client termed it");
        break;
    case MessageType::DATA:
        takeOutput(session, frames);
        break;
    case MessageType::CREDIT:
        session.grantInput(tovanremote::decodeCount(frames[2].data(), frames[2].size()));
        break;
    case MessageType::HEARTBEAT:
        break;
    default:
        tovanremote::refuse("The message type " + typeName(header.type) + " is not a request.");
    }
}

// Every buffer of the message is taken, or refused on its own (each with an ERROR answer), as if
// each had come alone. The whole message is checked first, so none of a bad one is taken.
void RemoteServer::takeOutput(ServerSession& session, Frames& frames) {
    // Also compares the head with the size of the samples frame, so the offsets and lengths in the
    // entries can be used below without another check.
    const tovanremote::DataHead data =
        tovanremote::checkData(frames[2].data(), frames[2].size(), frames[3].size());
    const std::string& routing = session.routing();
    const std::uint64_t id = session.id();
    // The message carries one sequence number, and each buffer adds its index: a start of 40 with
    // three buffers gives 40, 41 and 42. If 41 is refused, 42 is still offered.
    for (std::size_t index = 0; index < data.entries.size(); ++index) {
        std::string why;
        if (session.takeOutput(data.sequence + index, payloadOf(frames, data, index), why)) {
            continue;
        }
        if (why == "memoryBudget") {
            logRefusal("session " + std::to_string(id) +
                       " sent output past the memory the server holds for it");
            refuse(routing, id, MessageType::DATA, "tovan:remote:memoryBudget",
                   "Output arrived past the memory the server holds for this session (" +
                       std::to_string(session.memoryInUse()) +
                       " bytes held) or for all "
                       "sessions; it was dropped.");
        } else {
            logRefusal("session " + std::to_string(id) +
                       " sent output beyond its credit or while closed");
            refuse(routing, id, MessageType::DATA, "tovan:remote:noCredit",
                   "Output arrived while the channel was closed or beyond the credit granted.");
        }
    }
}

// The buffer at index of a checked DATA message, as frames of its own: the received frames
// themselves for a message of one buffer, else copies of its head and samples.
tovanremote::WirePayload RemoteServer::payloadOf(Frames& frames, const tovanremote::DataHead& data,
                                                 std::size_t index) {
    // Moving empties the received frames, so this path works once per message, which holds because
    // there is a single index.
    if (data.entries.size() == 1) {
        return tovanremote::WirePayload{std::move(frames[2]), std::move(frames[3])};
    }
    const tovanremote::DataEntry& entry = data.entries[index];
    tovanremote::WirePayload payload;
    payload.head = zmq::message_t(tovanremote::DATA_HEAD_SIZE);
    unsigned char* const head = static_cast<unsigned char*>(payload.head.data());
    // The new head is not initialised, so its bytes must be filled here. Its payload header comes
    // from slot index of the received head: for index 2 it starts at 8 + 2 * PAYLOAD_HEADER_SIZE.
    // setDataSequence then writes the buffer's own number.
    std::memcpy(head + 8,
                static_cast<const unsigned char*>(frames[2].data()) + 8 +
                    index * tovanremote::PAYLOAD_HEADER_SIZE,
                tovanremote::PAYLOAD_HEADER_SIZE);
    tovanremote::setDataSequence(head, data.sequence + index);
    // Copies the samples, since one received frame is shared by several buffers that the session
    // may keep for different lengths of time.
    payload.samples = zmq::message_t(
        static_cast<const unsigned char*>(frames[3].data()) + entry.offset, entry.bytes);
    return payload;
}

void RemoteServer::serveSessions() {
    const auto now = ServerSession::Clock::now();
    // Ids are collected and ended after the loop, because erasing from the map inside it would
    // invalidate the iterator in use.
    std::vector<std::uint64_t> silent;
    std::vector<std::uint64_t> idle;
    for (auto& entry : sessions) {
        ServerSession& session = *entry.second;
        if (session.isSilentSince(now)) {
            silent.push_back(entry.first);
            continue;
        }
        if (session.isIdleSince(now, settings.idleTimeout)) {
            idle.push_back(entry.first);
            continue;
        }
        const std::string routing = session.routing();
        const std::uint64_t id = entry.first;
        try {
            session.serve(
                [&](MessageType type, Frames body) { send(routing, id, type, std::move(body)); });
        } catch (const std::exception& error) {
            log << "tovan-serve: session " << id << ": " << logText(error.what()) << std::endl;
            unreachable.insert(id);
        } catch (const bravok::BkException& error) {
            log << "tovan-serve: session " << id << ": " << logText(error.getMessage())
                << std::endl;
            tovanremote::Event event;
            event.type = "error";
            event.identifier = error.getIdentifier();
            event.text = error.getMessage();
            send(routing, id, MessageType::EVENT, bodyFrames(tovanremote::encodeEvent(event)));
        }
        // The wait is reported through the rate-limited log, so many sessions short of memory
        // cannot flood it.
        if (session.takeMemoryWaitBegun()) {
            logRefusal("session " + std::to_string(id) + ": input waits, " +
                       std::to_string(session.memoryInUse()) + " bytes are held for its client (" +
                       std::to_string(budget.inUse()) + " of " + std::to_string(budget.limit()) +
                       " for all)");
        }
        if (session.isHeartbeatDue(now)) {
            send(routing, id, MessageType::HEARTBEAT, {});
        }
    }
    for (const std::uint64_t id : silent) {
        endSession(id, "its client has not been heard for three heartbeats");
    }
    for (const std::uint64_t id : idle) {
        // The entry is still there: a session found silent skips the idle test, so no id is in
        // both lists and the loop above cannot have removed it.
        const auto found = sessions.find(id);
        tovanremote::Event event;
        event.type = "error";
        event.identifier = "tovan:remote:sessionIdle";
        event.text = "The server ended the session: it was not open and asked nothing for " +
                     std::to_string(settings.idleTimeout.count()) + " ms.";
        send(found->second->routing(), id, MessageType::EVENT,
             bodyFrames(tovanremote::encodeEvent(event)));
        endSession(id, "it was not open and its client asked nothing within the idle timeout");
    }
    // Taken after the idle events, whose sending may have added ids. An id that has ended by now
    // is harmless, as endSession returns when it finds nothing.
    const std::set<std::uint64_t> gone = std::move(unreachable);
    unreachable.clear();
    for (const std::uint64_t id : gone) {
        endSession(id, "a message could not be sent to its client");
    }
}

// Destroying the session terms and destroys its channel, even one still open.
void RemoteServer::endSession(std::uint64_t id, const char* why) {
    const auto found = sessions.find(id);
    if (found == sessions.end()) {
        return;
    }
    log << "tovan-serve: session " << id << " ended: " << why << std::endl;
    // Taken out of both maps before it is destroyed, so the maps no longer list the session while
    // its channel shuts down.
    std::unique_ptr<ServerSession> ended = std::move(found->second);
    sessions.erase(found);
    deviceOf.erase(id);
    ended.reset();
}

void RemoteServer::send(const std::string& routing, std::uint64_t session, MessageType type,
                        Frames body) {
    Frames frames;
    // The ROUTER socket uses the first frame as the destination and strips it, so the client sees
    // the header first.
    frames.push_back(zmq::message_t(routing.data(), routing.size()));
    frames.push_back(tovanremote::frameOf(tovanremote::encodeHeader(type, session)));
    for (zmq::message_t& frame : body) {
        frames.push_back(std::move(frame));
    }
    const bool delivered = tovanremote::sendMessage(router, frames);
    const auto found = sessions.find(session);
    // Refusals may carry session 0 or another client's id. The routing check keeps such a message
    // from marking a session that belongs to someone else.
    if (found != sessions.end() && found->second->routing() == routing) {
        if (delivered) {
            found->second->sent();
        } else {
            // Only marked here: callers may be iterating over sessions or holding a reference to
            // this one, so ending it at once would break them.
            unreachable.insert(session);
        }
    }
}

void RemoteServer::refuse(const std::string& routing, std::uint64_t session, MessageType inReplyTo,
                          const std::string& identifier, const std::string& text) {
    // receive passes an empty routing id when a message had no frames, and then there is nobody to
    // answer.
    if (routing.empty()) {
        return;
    }
    send(routing, session, MessageType::ERROR,
         bodyFrames(tovanremote::encodeRefusal(tovanremote::Refusal{inReplyTo, identifier, text})));
}

void RemoteServer::warn(const std::string& routing, std::uint64_t session, const char* identifier,
                        const std::string& text) {
    tovanremote::Event event;
    event.type = "warning";
    event.identifier = identifier;
    event.text = text;
    send(routing, session, MessageType::EVENT, bodyFrames(tovanremote::encodeEvent(event)));
}

// Refusals can be provoked by clients at will, so they share one limit. Of 25 arriving at once, 20
// are written and 5 counted; the next one let through is preceded by "5 more refusals were not
// logged".
void RemoteServer::logRefusal(const std::string& line) {
    unsigned long long held = 0;
    if (!refusalLog.allow(LogLimit::Clock::now(), held)) {
        return;
    }
    if (held > 0) {
        log << "tovan-serve: " << held << " more refusals were not logged" << std::endl;
    }
    log << "tovan-serve: " << line << std::endl;
}

std::size_t RemoteServer::sessionsOf(const std::string& routing) const {
    std::size_t count = 0;
    for (const auto& entry : sessions) {
        count += entry.second->routing() == routing ? 1 : 0;
    }
    return count;
}

// From the system's random source, so that no client can guess another's session.
std::uint64_t RemoteServer::randomSessionId() {
    std::uint64_t id = 0;
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(&id);
    std::size_t got = 0;
    // The call may be interrupted or return fewer bytes than asked: after 3 of 8, the next one
    // asks for 5 at offset 3.
    while (got < sizeof(id)) {
        const ssize_t read = ::getrandom(bytes + got, sizeof(id) - got, 0);
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw bravok::BkException("tovan:serve:noRandomSource",
                                      "The system's random source cannot be read.");
        }
        got += static_cast<std::size_t>(read);
    }
    return id;
}

// Routing ids are binary, so each byte is shown as two hex digits: 00 6b 8b becomes "client
// 006b8b". The width is set again for every byte because a stream forgets it after one output, and
// the cast makes it print a number instead of a character.
std::string RemoteServer::peerName(const std::string& routing) const {
    std::ostringstream name;
    name << "client ";
    for (const unsigned char byte : routing) {
        name << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(byte);
    }
    return name.str();
}

} // namespace tovanserve
