#pragma once

#include <tovandevkit/contract.hpp>
#include <tovanplugin/IPropertyInfo.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tovandevkit {

// A property record that carries a value another module may read (see contract.hpp): its text,
// and a hint how to read it. getText() is valid until release(). A record is read by whoever
// holds it: the device during init or open (options), the converter during the conversion
// (custom properties), the client's event handler (property events).
class IValueProperty : public tovanplugin::IPropertyInfo {
public:
    // Always the first slot after IPropertyInfo's: CONTRACT_VERSION of the maker's devkit.
    virtual unsigned int getContractVersion() const = 0;
    virtual ValueType getValueType() const = 0;
    // The value as text, never null.
    virtual const char* getText() const = 0;
};

// The value record behind a record made by a devkit module, or null when record is null or was
// made against another contract version. record must have been made by a module that follows
// the devkit contract.
inline const IValueProperty* asValueProperty(const tovanplugin::IPropertyInfo* record) {
    const IValueProperty* const value = static_cast<const IValueProperty*>(record);
    if (value == nullptr || value->getContractVersion() != CONTRACT_VERSION) {
        return nullptr;
    }
    return value;
}

// The whole text as a finite decimal number; false when it is not one.
inline bool parseReal(const char* text, double& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

// The whole text as an unsigned decimal integer no larger than max; false when it is not one.
inline bool parseUnsigned(const char* text, unsigned long long max, unsigned long long& value) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace tovandevkit
