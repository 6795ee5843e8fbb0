#pragma once

// Every error that the library reports itself, thrown as bravok::BkException by value: the
// identifier ("tovan", the area, the condition) and the message, one sentence, exactly as below.
// A host tells them apart by comparing BkException::getIdentifier() with these constants. An
// exception of a plug-in or of the client's handler passes through the library unchanged and is
// none of these.
namespace tovancore::errors {

namespace channel {
// Thrown when the device module's createDevice returns false or no device (Channel constructor).
constexpr const char* couldNotCreateDevice = "tovan:channel:couldNotCreateDevice";
constexpr const char* couldNotCreateDeviceMessage = "Failure to create the device object.";

// Thrown when the converter gives no record for an option passed to Channel::init.
constexpr const char* couldNotConvertProperty = "tovan:channel:couldNotConvertProperty";
constexpr const char* couldNotConvertPropertyMessage =
    "Device could not convert the given property.";

// Thrown when open, close or term is called on one of the channel's own pump threads (from the
// client's dataReceived or dataSent): a pump cannot stop or restart itself.
constexpr const char* calledFromPumpThread = "tovan:channel:calledFromPumpThread";
constexpr const char* calledFromPumpThreadMessage =
    "The channel cannot be opened, closed or termed from one of its pump threads.";
} // namespace channel

namespace converter {
// Thrown when the converter module's createConverter returns false or no converter (Converter
// constructor).
constexpr const char* couldNotCreateConverter = "tovan:converter:couldNotCreateConverter";
constexpr const char* couldNotCreateConverterMessage = "Failure to create the converter object.";
} // namespace converter

namespace inputstream {
// Thrown when the input limit is 0 and the device offers no polled input (Channel constructor).
constexpr const char* synchronousInputNotPossible = "tovan:inputstream:synchronousInputNotPossible";
constexpr const char* synchronousInputNotPossibleMessage =
    "Synchronous input is not possible because device does not support polled input.";
} // namespace inputstream

namespace outputstream {
// Thrown when the output limit is 0 and the device offers no polled output (Channel constructor).
constexpr const char* synchronousOutputNotPossible =
    "tovan:outputstream:synchronousOutputNotPossible";
constexpr const char* synchronousOutputNotPossibleMessage =
    "Synchronous output is not possible because device does not support polled output.";
} // namespace outputstream

namespace read {
// Thrown when the converter gives no client datum for a buffer that InputStream::read took.
constexpr const char* couldNotConvert = "tovan:read:couldNotConvert";
constexpr const char* couldNotConvertMessage =
    "Device could not convert the given data when reading.";
} // namespace read

namespace write {
// Thrown when the converter gives no buffer for a datum passed to OutputStream::write.
constexpr const char* couldNotConvert = "tovan:write:couldNotConvert";
constexpr const char* couldNotConvertMessage =
    "Device could not convert the given data when writing.";
} // namespace write

// The module loader of the utility runtime, under the Channel and Converter constructors. Its
// messages name the module's path (and the function) and the operating system's reason.
namespace pluginloader {
// Thrown when the module's file cannot be found or loaded.
constexpr const char* couldNotLoad = "bravok:pluginloader:couldNotLoad";
// Thrown when the module loads but does not export the factory function.
constexpr const char* functionNotFound = "bravok:pluginloader:functionNotFound";
} // namespace pluginloader

} // namespace tovancore::errors
