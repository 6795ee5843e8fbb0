/*
 * Runs the key side of the server: it loads and writes Z85 CURVE keys, and answers ZeroMQ's
 * question whether a connecting client may enter. The constructor copies the accepted keys, binds
 * the handler socket and only then starts the thread that polls it. For each request that thread
 * reads the frames, encodes the client's raw key as Z85 text, looks it up and replies, so one
 * request is finished before the next is read. The destructor raises a flag and joins, which has
 * to happen before the socket and the key set are destroyed.
 */
#include "CurveAuthenticator.hpp"

#include <tovanremote/CurveKey.hpp>
#include <tovanremote/Frames.hpp>

#include <bravok/BkException.hpp>

#include <filesystem>
#include <fstream>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovanserve {

namespace {

// Built from pointer and size, because a frame has no terminating NUL and may hold zero bytes.
std::string textOf(const zmq::message_t& frame) {
    return std::string(static_cast<const char*>(frame.data()), frame.size());
}

// Made new (never over a file that is there, nor through a link to one) with its mode from the
// start, so that no one else can open it between its making and its writing.
void writeKey(const std::string& path, const char* key, bool secret) {
    const int descriptor = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, secret ? 0600 : 0644);
    if (descriptor < 0) {
        const std::string message = "The key file '" + path +
                                    "' cannot be made: " + std::strerror(errno) +
                                    (errno == EEXIST ? " (a key is never written over)." : ".");
        throw bravok::BkException("tovan:remote:couldNotWriteKey", message.c_str());
    }
    const std::string line = std::string(key) + "\n";
    std::size_t written = 0;
    // One write may take only part of the line: if 30 of 41 bytes go out, the next turn starts at
    // offset 30 with 11 left.
    while (written < line.size()) {
        const ssize_t now = ::write(descriptor, line.data() + written, line.size() - written);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        // A result of zero counts as failure too, since retrying it could loop forever.
        if (now <= 0) {
            ::close(descriptor);
            const std::string message = "The key file '" + path + "' cannot be written.";
            throw bravok::BkException("tovan:remote:couldNotWriteKey", message.c_str());
        }
        written += static_cast<std::size_t>(now);
    }
    // Some file systems report a failed write only at close, so the key counts as written only
    // once this succeeds.
    if (::close(descriptor) != 0) {
        const std::string message = "The key file '" + path + "' cannot be written.";
        throw bravok::BkException("tovan:remote:couldNotWriteKey", message.c_str());
    }
}

} // namespace

CurveServerKeys CurveServerKeys::fromFolder(const std::string& folder) {
    const std::filesystem::path root(folder);
    CurveServerKeys keys;
    keys.secretKey =
        tovanremote::readKeyFile((root / "server.key").string(), tovanremote::KeyKind::SECRET);
    // With the error code, a "clients" folder that cannot be opened gives an empty loop instead of
    // an exception, and so ends in the noClientKeys error below.
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(root / "clients", failed)) {
        // "alice.pub" matches; a file named just ".pub" does not, as its extension is empty.
        if (entry.path().extension() == ".pub") {
            keys.clientKeys.insert(
                tovanremote::readKeyFile(entry.path().string(), tovanremote::KeyKind::PUBLIC));
        }
    }
    if (keys.clientKeys.empty()) {
        const std::string message =
            "The folder '" + (root / "clients").string() + "' lists no client key (NAME.pub).";
        throw bravok::BkException("tovan:remote:noClientKeys", message.c_str());
    }
    return keys;
}

CurveAuthenticator::CurveAuthenticator(zmq::context_t& context, const CurveServerKeys& keys,
                                       std::ostream& log)
    : accepted(keys.clientKeys), log(log), handlerSocket(context, zmq::socket_type::rep) {
    handlerSocket.set(zmq::sockopt::linger, 0);
    // Bound here and not in the thread, so a failing bind throws to the caller before a thread
    // exists, and the handler is in place when the constructor returns. After the next line only
    // the thread uses the socket.
    handlerSocket.bind("inproc://zeromq.zap.01");
    thread = std::thread([this] { serve(handlerSocket); });
}

CurveAuthenticator::~CurveAuthenticator() {
    stopping = true;
    // The thread sees the flag after its current poll of up to 50 ms. Destroying a std::thread
    // that is still joinable would end the process.
    thread.join();
}

void CurveAuthenticator::serve(zmq::socket_t& handler) {
    while (!stopping.load()) {
        zmq::pollitem_t items[] = {{handler.handle(), 0, ZMQ_POLLIN, 0}};
        tovanremote::pollFor(items, 1, std::chrono::milliseconds(50));
        if ((items[0].revents & ZMQ_POLLIN) != 0) {
            answer(handler);
        }
    }
}

// A ZAP request: version, request id, domain, address, identity, mechanism, then the
// mechanism's credentials (for CURVE the client's 32-byte public key).
void CurveAuthenticator::answer(zmq::socket_t& handler) {
    std::vector<zmq::message_t> request;
    for (;;) {
        zmq::message_t frame;
        static_cast<void>(handler.recv(frame, zmq::recv_flags::none));
        // Read before the move, which leaves the frame without its contents.
        const bool more = frame.more();
        request.push_back(std::move(frame));
        if (!more) {
            break;
        }
    }
    // Refusal is the starting value: a short request, another mechanism or a key of the wrong
    // length keeps it, and only a listed key changes it.
    std::string status = "400";
    std::string reason = "The client's key is not accepted.";
    std::string address = request.size() > 3 ? textOf(request[3]) : std::string();
    if (request.size() >= 7 && textOf(request[5]) == "CURVE" && request[6].size() == 32) {
        // Z85 turns 4 bytes into 5 characters, so 32 bytes give 40, plus the terminating NUL.
        char key[41] = {};
        zmq_z85_encode(key, static_cast<const std::uint8_t*>(request[6].data()), 32);
        if (accepted.count(key) != 0) {
            status = "200";
            reason = "OK";
        }
    }
    if (status != "200") {
        log << "tovan-serve: refused a client at " << address << ": its key is not listed"
            << std::endl;
    }
    // A reply goes out even when the request lacks these frames, because a REP socket must send
    // before it can receive again.
    const std::string version = request.size() > 0 ? textOf(request[0]) : "1.0";
    const std::string id = request.size() > 1 ? textOf(request[1]) : "";
    const std::vector<std::string> reply{version, id, status, reason, "", ""};
    for (std::size_t i = 0; i < reply.size(); ++i) {
        zmq::message_t frame(reply[i].data(), reply[i].size());
        handler.send(frame,
                     i + 1 < reply.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }
}

void writeKeyPair(const std::string& path) {
    char publicKey[41] = {};
    char secretKey[41] = {};
    // Each buffer takes 40 characters and a NUL; the call fails when the library was built without
    // CURVE.
    if (zmq_curve_keypair(publicKey, secretKey) != 0) {
        throw bravok::BkException("tovan:remote:couldNotWriteKey",
                                  "This ZeroMQ cannot make CURVE keys.");
    }
    // The public key first: should either file be there already, no secret key is left behind.
    writeKey(path + ".pub", publicKey, false);
    writeKey(path + ".key", secretKey, true);
}

} // namespace tovanserve
