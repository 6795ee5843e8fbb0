#pragma once

#include <cstdint>

// The agreement by which plug-ins of different authors read each other's buffers and records.
//
// The library moves tovanplugin::IDataBuffer and tovanplugin::IPropertyInfo pointers without
// looking inside them. A device plug-in and a converter plug-in that both follow this devkit make
// every buffer as a tovandevkit::ISampleBuffer and every property record as a
// tovandevkit::IValueProperty. Each is a single-inheritance extension of the plug-in interface,
// so the pointer the library hands on is also the extension's pointer: the reader turns it back
// with asSampleBuffer() or asValueProperty(), a static_cast that needs no run-time type
// information (which is not reliable across modules loaded separately). The first operation of
// each extension, getContractVersion(), keeps its slot in every future version of the devkit;
// the helpers refuse (null) an object whose version differs from the reader's, so two modules
// built against different layouts never call each other's other slots.
//
// What the contract cannot check: a module that does not follow it. Pair a devkit converter only
// with devkit devices; the client chooses both.
//
// Ownership does not change: the maker's release() ends the object, so its module must stay
// loaded until every object it made has ended. Records and buffers hold no pointers into the
// other module, and modules that exchange them must share one C++ runtime.
namespace tovandevkit {

// Raised only when a slot of ISampleBuffer or IValueProperty changes.
constexpr unsigned int CONTRACT_VERSION = 1;

// What one sample of an ISampleBuffer is. The values are part of the contract.
enum class ElementType : unsigned int {
    FLOAT64 = 1, // double
    FLOAT32 = 2, // float
    INT32 = 3,   // std::int32_t
    INT16 = 4,   // std::int16_t
};

// How an IValueProperty's text is meant to be read. The values are part of the contract.
enum class ValueType : unsigned int {
    TEXT = 1,
    REAL = 2,    // a decimal number, read with std::strtod
    INTEGER = 3, // a signed decimal integer
};

template <typename T>
struct ElementTypeOf;
template <>
struct ElementTypeOf<double> {
    static constexpr ElementType value = ElementType::FLOAT64;
};
template <>
struct ElementTypeOf<float> {
    static constexpr ElementType value = ElementType::FLOAT32;
};
template <>
struct ElementTypeOf<std::int32_t> {
    static constexpr ElementType value = ElementType::INT32;
};
template <>
struct ElementTypeOf<std::int16_t> {
    static constexpr ElementType value = ElementType::INT16;
};

inline const char* elementTypeName(ElementType type) {
    switch (type) {
    case ElementType::FLOAT64:
        return "float64";
    case ElementType::FLOAT32:
        return "float32";
    case ElementType::INT32:
        return "int32";
    case ElementType::INT16:
        return "int16";
    }
    return "unknown";
}

} // namespace tovandevkit
