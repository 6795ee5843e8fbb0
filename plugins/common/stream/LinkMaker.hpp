#pragma once

#include "stream/ByteLink.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tovansamples::stream {

// Makes the links of a stream device: connects or accepts a socket, or hands out an open serial
// port. Called by the StreamSession only, under its lock, on whichever thread polls the device;
// no call waits.
class LinkMaker {
public:
    struct Attempt {
        std::unique_ptr<ByteLink> link; // set once a link stands
        bool failed = false;            // this attempt is over without a link; reason says why
        std::string reason;
    };

    virtual ~LinkMaker() = default;
    // Advances the attempt in progress.
    virtual Attempt poll() = 0;
    // Starts a new attempt, after a link ended or an attempt failed.
    virtual void retry() = 0;
    // Ends the attempt in progress and anything held for the next one (a listening socket).
    virtual void stop() = 0;
    // While a link stands: turns away the peers that want one too (a listening socket's
    // waiting connections, reset), and names them. The device serves one peer at a time.
    virtual std::vector<std::string> turnAway() { return {}; }
    // Where the links go, for messages: "127.0.0.1:5000", "/dev/ttyUSB0".
    virtual std::string target() const = 0;
};

} // namespace tovansamples::stream
