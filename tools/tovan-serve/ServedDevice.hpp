#pragma once

#include <tovanremote/WireCodec.hpp>

#include <set>
#include <string>
#include <vector>

namespace tovanserve {

// One device the server hosts, as its command line fixes it: the module, the options the server
// sets itself (at init), and which options a client may set. Devices whose options name files,
// ports, hosts or keys (the file, tcp, udp, serial and remote devices) let a client set none
// unless the command line allows them; any other device lets a client set every option the
// server does not fix. Once an allow list is given, it alone says what a client may set.
class ServedDevice {
public:
    ServedDevice() = default;
    ServedDevice(std::string modulePath, std::vector<tovanremote::Property> fixed,
                 std::set<std::string> allowed, bool allowListGiven);

    const std::string& module() const { return modulePath; }

    // The options init gives the device: the client's, each checked, then the fixed ones not set
    // by the client. Throws bravok::BkException "tovan:remote:optionNotAllowed" naming the first
    // option a client may not set.
    std::vector<tovanremote::Property>
    initOptions(const std::string& name, const std::vector<tovanremote::Property>& client) const;
    // The same check for open's options (the fixed ones are given at init only).
    void checkOpenOptions(const std::string& name,
                          const std::vector<tovanremote::Property>& client) const;

    bool mayClientSet(const std::string& option) const;

    // Whether a module's file names a device whose options reach files, ports, hosts or keys.
    static bool namesOutsideResources(const std::string& modulePath);

private:
    void check(const std::string& name, const std::vector<tovanremote::Property>& client) const;

    std::string modulePath;
    std::vector<tovanremote::Property> fixed;
    std::set<std::string> allowed;
    bool allowAllUnfixed = false;
};

} // namespace tovanserve
