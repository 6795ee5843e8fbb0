// Registers the driver "tovan" with SoapySDR: find lists the tovancore devices of the plug-in
// folder beside this module, make opens one of them by name.
#include "DeviceCatalog.hpp"
#include "TovanSoapyDevice.hpp"

#include <SoapySDR/Registry.hpp>

#include <stdexcept>
#include <utility>

namespace tovansoapy {

namespace {

SoapySDR::KwargsList findTovan(const SoapySDR::Kwargs& args) {
    const auto asked = args.find("device");
    SoapySDR::KwargsList found;
    for (const CatalogEntry& entry : DeviceCatalog(DeviceCatalog::installedFolder()).list()) {
        if (asked != args.end() && asked->second != entry.name) {
            continue;
        }
        // The options asked for belong to what is found: SoapySDR keeps one device for each
        // distinct result of find, so that two makes that differ in their options only would
        // otherwise share the first one made.
        SoapySDR::Kwargs result = args;
        result["driver"] = "tovan";
        result["device"] = entry.name;
        result["label"] = "tovan " + entry.name + ": " + entry.description;
        found.push_back(std::move(result));
    }
    return found;
}

SoapySDR::Device* makeTovan(const SoapySDR::Kwargs& args) {
    const auto asked = args.find("device");
    if (asked == args.end() || asked->second.empty()) {
        throw std::runtime_error("driver=tovan needs device=NAME, one of what find lists");
    }
    const DeviceCatalog catalog(DeviceCatalog::installedFolder());
    return new TovanSoapyDevice(catalog.find(asked->second), catalog.converterPath(), args);
}

const SoapySDR::Registry registration("tovan", &findTovan, &makeTovan, SOAPY_SDR_ABI_VERSION);

} // namespace

} // namespace tovansoapy
