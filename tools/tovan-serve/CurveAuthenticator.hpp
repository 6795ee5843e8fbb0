#pragma once

#include <zmq.hpp>

#include <atomic>
#include <ostream>
#include <set>
#include <string>
#include <thread>

namespace tovanserve {

// The server's CURVE keys, read from a folder: its secret key in "server.key", and the public
// key of each client it accepts in a file ending ".pub" in "clients/". Throws
// bravok::BkException "tovan:remote:badKeyFile" for a key that cannot be read, or
// "tovan:remote:noClientKeys" when no client key is listed.
struct CurveServerKeys {
    std::string secretKey;            // Z85
    std::set<std::string> clientKeys; // Z85

    static CurveServerKeys fromFolder(const std::string& folder);
};

// The ZAP handler of a context: while it lives, every CURVE handshake on a socket of that context
// asks it, and it accepts only the client keys listed. Its thread owns the handler's socket;
// refusals are logged.
class CurveAuthenticator {
public:
    CurveAuthenticator(zmq::context_t& context, const CurveServerKeys& keys, std::ostream& log);
    CurveAuthenticator(const CurveAuthenticator&) = delete;
    CurveAuthenticator& operator=(const CurveAuthenticator&) = delete;
    ~CurveAuthenticator();

private:
    void serve(zmq::socket_t& handler);
    void answer(zmq::socket_t& handler);

    const std::set<std::string> accepted;
    std::ostream& log;
    std::atomic<bool> stopping{false};
    zmq::socket_t handlerSocket;
    std::thread thread;
};

// Writes a new key pair: path + ".key" (the secret key, readable by the owner only) and path +
// ".pub" (the public key). Throws bravok::BkException "tovan:remote:couldNotWriteKey".
void writeKeyPair(const std::string& path);

} // namespace tovanserve
