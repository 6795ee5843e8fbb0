#pragma once

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <map>
#include <set>
#include <string>

namespace tovansamples {

// How the SoapySDR device opens and tunes the SoapySDR device under it. Every member is the
// option of the same name, declared once in options(); Gain.<name> and Setting.<key> are keyed
// options, any number of them. Tuning options (SampleRate, Frequency, Gain, Bandwidth, Antenna)
// are applied only when given: a device keeps its own value for every one left out.
struct SoapySettings {
    std::string args;
    std::string direction;
    unsigned long long channel{};
    double sampleRate{};
    double frequency{};
    double gain{};
    std::map<std::string, std::string> namedGains;
    double bandwidth{};
    std::string antenna;
    std::string format;
    unsigned long long bufferSize{};
    std::map<std::string, std::string> settings;
    // The names of the options given to init and open so far.
    std::set<std::string> given;

    static const tovandevkit::OptionTable<SoapySettings>& options();
    static SoapySettings defaults() { return options().defaults(); }

    // These settings changed by the options, or an exception "tovan:soapy:unknownOption" /
    // "tovan:soapy:badOptionValue" with nothing changed.
    SoapySettings withOptions(const tovanplugin::device::PropertyList& list) const;
    bool wasGiven(const char* name) const { return given.count(name) != 0; }
    bool receives() const { return direction != "out"; }
    bool transmits() const { return direction != "in"; }
};

} // namespace tovansamples
