/*
 * Turns each event of the channel into one SoapySDR log line and then frees its record. Each
 * handler first hands the record to a unique_ptr whose deleter calls release(), so the strings
 * read from it are used before it goes, and it goes even if logging throws.
 */
#include "BridgeEvents.hpp"

#include <tovanplugin/ICustomInfo.hpp>
#include <tovanplugin/IMessageInfo.hpp>
#include <tovanplugin/IPropertyInfo.hpp>

#include <SoapySDR/Logger.hpp>

#include <memory>
#include <string>

namespace tovansoapy {

namespace {

SoapySDRLogLevel levelOf(const std::string& type) {
    // Matched exactly, case included; every other type logs at info level.
    if (type == "error") {
        return SOAPY_SDR_ERROR;
    }
    if (type == "warning") {
        return SOAPY_SDR_WARNING;
    }
    return SOAPY_SDR_INFO;
}

template <typename Info>
struct Releasing {
    void operator()(Info* info) const { info->release(); }
};

} // namespace

void BridgeEvents::messageEventReceived(tovanplugin::IMessageInfo* const info) {
    const std::unique_ptr<tovanplugin::IMessageInfo, Releasing<tovanplugin::IMessageInfo>> held(
        info);
    // The device's text goes in as an argument, so a percent sign in it is printed, not read as a
    // format.
    SoapySDR::logf(levelOf(info->getType()), "tovan: %s: %s", info->getIdentifier(),
                   info->getText());
}

void BridgeEvents::propertyEventReceived(tovanplugin::IPropertyInfo* const info) {
    const std::unique_ptr<tovanplugin::IPropertyInfo, Releasing<tovanplugin::IPropertyInfo>> held(
        info);
    SoapySDR::logf(SOAPY_SDR_DEBUG, "tovan: property %s", info->getName());
}

void BridgeEvents::customEventReceived(tovanplugin::ICustomInfo* const info) {
    const std::unique_ptr<tovanplugin::ICustomInfo, Releasing<tovanplugin::ICustomInfo>> held(info);
    SoapySDR::logf(SOAPY_SDR_DEBUG, "tovan: custom event %s", info->getType());
}

} // namespace tovansoapy
