// Registers the driver "tovan" with SoapySDR: find lists the tovancore devices of the plug-in
// folder beside this module, make opens one of them by name.
#include "DeviceCatalog.hpp"
#include "TovanSoapyDevice.hpp"

#include <SoapySDR/Registry.hpp>

#include <stdexcept>

namespace tovansoapy {

namespace {

SoapySDR::KwargsList findTovan(const SoapySDR::Kwargs& args) {
    const auto asked = args.find("device");
    SoapySDR::KwargsList found;
    for (const CatalogEntry& entry : DeviceCatalog(DeviceCatalog::installedFolder()).list()) {
        if (asked != args.end() && asked->second != entry.name) {
            continue;
        }
        found.push_back({{"driver", "tovan"},
                         {"device", entry.name},
                         {"label", "tovan " + entry.name + ": " + entry.description}});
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
