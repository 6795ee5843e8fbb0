#include <tovancore/Converter.hpp>

#include <bravok/BkException.hpp>
#include <bravok/PluginLoader.hpp>
#include <tovancore/errors.hpp>
#include <tovanplugin/factories.hpp>

#include <exception>

namespace tovancore {

const char* const Converter::CREATE_CONVERTER_FCN = "createConverter";

Converter::Converter(const bravok::BkString& path)
    : converterObject(nullptr),
      loader(std::make_unique<bravok::PluginLoader>(path, bravok::BkString(CREATE_CONVERTER_FCN))) {
    const auto createConverter =
        reinterpret_cast<tovanplugin::CreateConverterFcn>(loader->getFunction());
    // A factory that reports success without an object has failed all the same.
    if (!createConverter(&converterObject) || converterObject == nullptr) {
        // The error is the library's own, not an object of the module, so the module is unloaded
        // now: a loader destroyed while an exception passes keeps its module loaded.
        loader.reset();
        throw bravok::BkException(errors::converter::couldNotCreateConverter,
                                  errors::converter::couldNotCreateConverterMessage);
    }
}

// The loader member is destroyed after the body, also when term() throws, so the module stays
// loaded until term() has returned. While another exception is passing, term()'s is dropped.
Converter::~Converter() noexcept(false) {
    if (std::uncaught_exceptions() == 0) {
        converterObject->term();
        return;
    }
    try {
        converterObject->term();
    } catch (...) {
    }
}

void* Converter::convertDataToClient(const tovanplugin::IDataBuffer* const buffer) {
    return converterObject->convertDataToClient(buffer);
}

unsigned int Converter::getCountDimensionToClient() const {
    return converterObject->getCountDimensionToClient();
}

tovanplugin::IDataBuffer* Converter::convertDataFromClient(const void* const data) {
    return converterObject->convertDataFromClient(data);
}

unsigned int Converter::getCountDimensionFromClient() const {
    return converterObject->getCountDimensionFromClient();
}

void* Converter::convertPropertyToClient(const tovanplugin::IPropertyInfo* const property) {
    return converterObject->convertPropertyToClient(property);
}

tovanplugin::IPropertyInfo* Converter::convertPropertyFromClient(const char* const name,
                                                                 const void* const value) {
    return converterObject->convertPropertyFromClient(name, value);
}

void* Converter::convertCustomEvent(const tovanplugin::ICustomInfo* const info) {
    return converterObject->convertCustomEvent(info);
}

} // namespace tovancore
