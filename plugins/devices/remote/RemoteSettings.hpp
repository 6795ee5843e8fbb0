#pragma once

#include <tovanplugin/device/PropertyList.hpp>
#include <tovanremote/WireCodec.hpp>

#include <string>
#include <vector>

namespace tovansamples {

// The remote device's own options, read from init's list; every other option is the remote
// device's and travels to it as text. Url and Device are required. Timeouts in seconds.
struct RemoteSettings {
    std::string url;
    std::string device;
    double connectTimeout = 5.0;    // for the server's welcome
    double requestTimeout = 5.0;    // for each answer to init, open, close and term
    double heartbeat = 1.0;         // the other side is gone after three silent heartbeats
    unsigned long long window = 64; // input buffers on the way at once
    // Bytes of input that arrived and the stream has not taken, and the largest message taken.
    unsigned long long maxMemory = 256ull << 20;
    std::string serverKey; // a file holding the server's public CURVE key
    std::string clientKey; // a file holding this client's secret CURVE key

    // Reads the own options and returns the rest, to be sent. Throws bravok::BkException
    // "tovan:remote:badOptionValue", "tovan:remote:unreadableOption", or
    // "tovan:remote:missingOption" for a missing Url or Device, or a key without the other.
    std::vector<tovanremote::Property> read(const tovanplugin::device::PropertyList& options);

    // The options forwarded at open; refuses an own option there with
    // "tovan:remote:optionAtOpen", as the connection is made by init.
    static std::vector<tovanremote::Property>
    forwarded(const tovanplugin::device::PropertyList& options);

    static bool isOwn(const std::string& name);
};

} // namespace tovansamples
