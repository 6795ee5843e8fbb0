/*
 * Builds a device's profile in up to two passes. The first loads the module and reads the text of
 * its describe function; where that function is not exported, trial channels fill the profile
 * instead. The second runs only when options were given: a fresh channel is initialised with them,
 * and the properties it reports are added to whichever profile the first pass made. A channel
 * whose init succeeds is terminated before it is destroyed.
 */
#include "DeviceProbe.hpp"

#include "ClientData.hpp"
#include "DeviceDescriptionReader.hpp"
#include "ModuleFile.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/tovancore.hpp>
#include <tovandevkit/DeviceDescription.hpp>

#include <cstring>

namespace tovanstream {

namespace {

// Stands in for the direction that is not under test: being nonzero, it does not ask for a
// synchronous stream there.
constexpr unsigned int PROBE_LIMIT = 4096;

// Whether the device can be polled in the direction whose limit is 0, or only moves data
// itself (the channel refuses a synchronous stream then).
std::string polling(const std::string& devicePath, tovancore::Converter& converter,
                    tovancore::Channel::IEventHandler& handler, bool input) {
    // Only the refusal for the direction under test counts as an answer; any other error is a real
    // failure and goes on to the caller.
    const char* const refusal = input ? "tovan:inputstream:synchronousInputNotPossible"
                                      : "tovan:outputstream:synchronousOutputNotPossible";
    try {
        // Construction is the whole test, and the channel goes at the end of the block. Testing
        // input passes the limits 0 and 4096, testing output 4096 and 0.
        const tovancore::Channel channel(devicePath.c_str(), converter, handler,
                                         input ? 0 : PROBE_LIMIT, input ? PROBE_LIMIT : 0);
    } catch (const bravok::BkException& error) {
        if (std::strcmp(error.getIdentifier(), refusal) == 0) {
            return "pushing";
        }
        throw;
    }
    return "polled";
}

std::map<std::string, std::string>
propertiesOfInit(tovancore::Channel& channel,
                 const std::map<std::string, std::string>& options = {}) {
    // The pointers lead into the strings of options, so that map must stay alive and unchanged
    // until init returns.
    std::map<std::string, void*> values; // the numeric converter's option values: const char*
    for (const auto& option : options) {
        values[option.first] = const_cast<char*>(option.second.c_str());
    }
    std::map<std::string, void*> custom;
    std::map<std::string, std::string> properties;
    try {
        channel.init(values, custom);
    } catch (...) {
        // Init may have stored some texts before it threw. They are taken here too, with the
        // results dropped, and then the same error goes on.
        for (const auto& property : custom) {
            takeText(property.second);
        }
        throw;
    }
    for (const auto& property : custom) {
        properties[property.first] = takeText(property.second);
    }
    return properties;
}

} // namespace

DeviceProfile DeviceProbe::probe(const std::string& devicePath, const std::string& converterPath,
                                 const std::map<std::string, std::string>& options) {
    // Stays empty only when the export is missing. A description that does not read throws out of
    // the block below, so it never falls back to trial channels.
    std::optional<DeviceProfile> profile;
    {
        const ModuleFile module(devicePath);
        const auto describe = reinterpret_cast<tovandevkit::DescribeDeviceFcn>(
            module.function(tovandevkit::DESCRIBE_DEVICE_FCN));
        if (describe != nullptr) {
            profile = described(describe, devicePath);
        }
    }
    if (!profile) {
        profile = byChannel(devicePath, converterPath);
    }
    if (!options.empty()) {
        profile->optionsGiven = options;
        profile->propertiesWithOptions = propertiesWith(devicePath, converterPath, options);
    }
    return *profile;
}

std::map<std::string, std::string>
DeviceProbe::propertiesWith(const std::string& devicePath, const std::string& converterPath,
                            const std::map<std::string, std::string>& options) {
    // Destroyed in reverse order: the channel before the handler and the converter.
    tovancore::Converter converter(converterPath.c_str());
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(devicePath.c_str(), converter, handler, PROBE_LIMIT, PROBE_LIMIT);
    std::map<std::string, std::string> properties = propertiesOfInit(channel, options);
    channel.term();
    return properties;
}

std::optional<DeviceProfile> DeviceProbe::description(const std::string& devicePath) {
    const ModuleFile module(devicePath);
    const auto describe = reinterpret_cast<tovandevkit::DescribeDeviceFcn>(
        module.function(tovandevkit::DESCRIBE_DEVICE_FCN));
    if (describe == nullptr) {
        return std::nullopt;
    }
    // More lenient than probe: a description that does not read gives an empty result here instead
    // of an error.
    try {
        return described(describe, devicePath);
    } catch (const bravok::BkException&) {
        return std::nullopt;
    }
}

// The text is the module's: it is read before the module is unloaded.
DeviceProfile DeviceProbe::described(tovandevkit::DescribeDeviceFcn describe,
                                     const std::string& devicePath) {
    const char* const text = describe();
    // A null result is passed on as empty text, since making a std::string from a null pointer is
    // undefined.
    DeviceProfile profile = DeviceDescriptionReader::read(text != nullptr ? text : "");
    profile.path = devicePath;
    return profile;
}

DeviceProfile DeviceProbe::byChannel(const std::string& devicePath,
                                     const std::string& converterPath) {
    DeviceProfile profile;
    profile.path = devicePath;
    // Destroyed in reverse order: every channel before the handler and the converter.
    tovancore::Converter converter(converterPath.c_str());
    tovancore::NullEventHandler handler;
    // Both limits are nonzero, so a device that only pushes can be built too and asked for its
    // streams. This channel stays alive while polling builds and drops its own; a device with an
    // input stream alone costs one such trial and gets "none" for output.
    tovancore::Channel channel(devicePath.c_str(), converter, handler, PROBE_LIMIT, PROBE_LIMIT);
    const bool hasInput = channel.getInputStream() != nullptr;
    const bool hasOutput = channel.getOutputStream() != nullptr;
    profile.input = hasInput ? polling(devicePath, converter, handler, true) : "none";
    profile.output = hasOutput ? polling(devicePath, converter, handler, false) : "none";
    profile.properties = propertiesOfInit(channel);
    channel.term();
    return profile;
}

} // namespace tovanstream
