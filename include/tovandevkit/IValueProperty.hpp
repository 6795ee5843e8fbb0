#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/contract.hpp>
#include <tovanplugin/IPropertyInfo.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace tovandevkit {

// A property record that carries a value another module may read (see contract.hpp): its text,
// and a hint how to read it. getText() is valid until release(). A record is read by whoever
// holds it: the device during init or open (options), the converter during the conversion
// (custom properties), the client's event handler (property events).
class IValueProperty : public tovanplugin::IPropertyInfo {
public:
    // The marked operation (contract.hpp): answers a reader's question, and gives the name.
    const char* getName() const final {
        const MarkAnswer answer(static_cast<const tovanplugin::IPropertyInfo*>(this));
        return getPropertyName();
    }
    // What getName() returns: the name, never null, valid until release().
    virtual const char* getPropertyName() const = 0;
    virtual ValueType getValueType() const = 0;
    // The value as text, never null.
    virtual const char* getText() const = 0;
};

// The value record behind record when a devkit module of a readable contract version (contract.hpp)
// made it; null when record is null or any other record. Asks the record (contract.hpp), so any
// record of any module may be given.
inline const IValueProperty* asValueProperty(const tovanplugin::IPropertyInfo* record) {
    if (record == nullptr ||
        !isReadableVersion(askMark(record, [record] { static_cast<void>(record->getName()); }))) {
        return nullptr;
    }
    return static_cast<const IValueProperty*>(record);
}

// The value record behind record, or bravok::BkException "<area>:unreadableProperty" naming it
// when it is no devkit record that this version can read. area: e.g. "tovan:numeric".
inline const IValueProperty& readValueProperty(const tovanplugin::IPropertyInfo& record,
                                               const std::string& area) {
    const IValueProperty* const value = asValueProperty(&record);
    if (value == nullptr) {
        const std::string identifier = area + ":unreadableProperty";
        const std::string message = "The property '" + std::string(record.getName()) +
                                    "' was not made by a module of this devkit version.";
        throw bravok::BkException(identifier.c_str(), message.c_str());
    }
    return *value;
}

// The whole text as a finite decimal number; false when it is not one. Read the same whatever
// locale the host has set: a host that chose one with a decimal comma still writes "0.5", and
// realText() writes it so. Leading white space and one plus sign are taken, as the C library's
// reading of a number takes them; a value too large or too small for a double is refused.
inline bool parseReal(const char* text, double& value) {
    if (text == nullptr) {
        return false;
    }
    const char* first = text;
    while (*first == ' ' || (*first >= '\t' && *first <= '\r')) {
        ++first;
    }
    if (*first == '+' && first[1] != '-' && first[1] != '+') {
        ++first;
    }
    const char* const last = first + std::strlen(first);
    double parsed = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, parsed);
    if (first == last || result.ec != std::errc() || result.ptr != last || !std::isfinite(parsed)) {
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
