/*
 * Decides which device options a remote client may set and builds the list a device is initialised
 * with. The constructor settles once whether options outside the allow list are open to clients;
 * mayClientSet consults that answer, and check applies it to each client option. Both initOptions
 * and checkOpenOptions rest on check, so a refused option throws before any list is returned.
 */
#include "ServedDevice.hpp"

#include <bravok/BkException.hpp>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace tovanserve {

namespace {

const char* const RESTRICTED[] = {"file", "tcp", "udp", "serial", "remote"};

bool isFixed(const std::vector<tovanremote::Property>& fixed, const std::string& option) {
    return std::any_of(fixed.begin(), fixed.end(),
                       [&](const tovanremote::Property& one) { return one.name == option; });
}

} // namespace

// The parameter has been moved from by the time allowAllUnfixed is computed, hence
// this->modulePath; this relies on modulePath being declared before allowAllUnfixed.
ServedDevice::ServedDevice(std::string modulePath, std::vector<tovanremote::Property> fixed,
                           std::set<std::string> allowed, bool allowListGiven)
    : modulePath(std::move(modulePath)), fixed(std::move(fixed)), allowed(std::move(allowed)),
      allowAllUnfixed(!allowListGiven && !namesOutsideResources(this->modulePath)) {}

bool ServedDevice::namesOutsideResources(const std::string& modulePath) {
    std::string stem = std::filesystem::path(modulePath).stem().string();
    if (stem.rfind("lib", 0) == 0) {
        stem = stem.substr(3);
    }
    for (const char* const name : RESTRICTED) {
        // Short and full names both match: libtovan_file_device.so gives tovan_file_device, and
        // file.dll gives file.
        if (stem == name || stem == "tovan_" + std::string(name) + "_device") {
            return true;
        }
    }
    return false;
}

bool ServedDevice::mayClientSet(const std::string& option) const {
    // The allow list is asked first, so an option on it may be set even when it is also fixed.
    if (allowed.count(option) != 0) {
        return true;
    }
    return allowAllUnfixed && !isFixed(fixed, option);
}

void ServedDevice::check(const std::string& name,
                         const std::vector<tovanremote::Property>& client) const {
    for (const tovanremote::Property& option : client) {
        if (!mayClientSet(option.name)) {
            const std::string message = "The server does not let clients set the option '" +
                                        option.name + "' of the device '" + name + "'.";
            throw bravok::BkException("tovan:remote:optionNotAllowed", message.c_str());
        }
    }
}

std::vector<tovanremote::Property>
ServedDevice::initOptions(const std::string& name,
                          const std::vector<tovanremote::Property>& client) const {
    check(name, client);
    std::vector<tovanremote::Property> options = client;
    for (const tovanremote::Property& one : fixed) {
        // A fixed value yields to a client's value of the same name, which passed check by being
        // on the allow list.
        if (!isFixed(client, one.name)) {
            options.push_back(one);
        }
    }
    return options;
}

void ServedDevice::checkOpenOptions(const std::string& name,
                                    const std::vector<tovanremote::Property>& client) const {
    check(name, client);
}

} // namespace tovanserve
