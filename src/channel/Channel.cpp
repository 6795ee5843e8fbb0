#include <tovancore/Channel.hpp>

#include <tovancore/Converter.hpp>
#include <tovancore/InputStream.hpp>
#include <tovancore/OutputStream.hpp>

#include "channel/DeviceNotices.hpp"
#include "streams/NullStream.hpp"

#include <bravok/BkException.hpp>
#include <bravok/PluginLoader.hpp>
#include <tovancore/errors.hpp>
#include <tovanplugin/device/IStreamNotices.hpp>
#include <tovanplugin/factories.hpp>

#include <functional>
#include <limits>

namespace tovancore {

namespace {
// What a channel destroyed on one of its pump threads leaves to that thread (endOnPumpThread).
struct Leftovers {
    std::unique_ptr<Stream> stream;
    std::unique_ptr<bravok::PluginLoader> loader;
};
} // namespace

const char* const Channel::CREATE_DEVICE_FCN = "createDevice";
const char* const Channel::GET_STREAM_NOTICES_FCN = "getStreamNotices";

Channel::Channel(const bravok::BkString& path, Converter& converter, IEventHandler& handler,
                 unsigned int inputLimit, unsigned int outputLimit)
    : status(CLOSED), device(nullptr), pluginLoader(std::make_unique<bravok::PluginLoader>(
                                           path, bravok::BkString(CREATE_DEVICE_FCN))),
      deviceNotices(std::make_unique<DeviceNotices>()), inputStream(std::make_unique<NullStream>()),
      outputStream(std::make_unique<NullStream>()), converter(converter), clientHandler(handler) {
    createDevice();
    try {
        askForStreamNotices();
        buildStreams(inputLimit, outputLimit);
    } catch (...) {
        termQuietly(); // the device must not outlive its module, which the unwinding unloads
        throw;
    }
}

// Members end in reverse order after the body: the output stream, then the input stream, then the
// plug-in loader, also when a step of term() throws here.
Channel::~Channel() {
    if (inputStream->isPumpThread()) {
        endOnPumpThread(inputStream, *outputStream);
        return;
    }
    if (outputStream->isPumpThread()) {
        endOnPumpThread(outputStream, *inputStream);
        return;
    }
    try {
        term();
    } catch (...) {
        termQuietly();
    }
}

// Destroyed from the client's handler on the pump thread of `own`: that pump is inside the cycle
// that called the handler and holds its pipe's lock, and goes on in the stream once the handler
// returns. So the other pump is stopped and the device closed and termed here, and the pump is
// left to end its run: its thread then destroys its stream and, last, the plug-in loader, so that
// the module stays loaded until that thread has left everything of the run. The own stream's
// waiters are sent away here and waited for there, once the pipe's lock is given back.
void Channel::endOnPumpThread(std::unique_ptr<Stream>& own, Stream& other) noexcept {
    std::shared_ptr<Leftovers> leftovers;
    try {
        leftovers = std::make_shared<Leftovers>();
    } catch (...) {
    }
    std::function<void()> last;
    if (leftovers) {
        last = [leftovers] {
            leftovers->stream.reset();
            leftovers->loader.reset();
        };
    }
    try {
        other.close();
    } catch (...) {
    }
    own->endOnPumpThread(std::move(last));
    if (device != nullptr && getStatus() == OPEN) {
        try {
            device->close();
        } catch (...) {
        }
        setStatus(CLOSED);
    }
    if (device != nullptr) {
        try {
            termStoppedStreams();
        } catch (...) {
            termQuietly();
        }
    }
    if (leftovers) {
        leftovers->stream = std::move(own);
        leftovers->loader = std::move(pluginLoader);
    } else {
        // No memory to hand them over: left for good rather than freed under the running pump.
        static_cast<void>(own.release());
        static_cast<void>(pluginLoader.release());
    }
}

void Channel::createDevice() {
    const auto factory =
        reinterpret_cast<tovanplugin::CreateDeviceFcn>(pluginLoader->getFunction());
    tovanplugin::device::IDevice* created = nullptr;
    // A factory that reports success without a device has failed all the same.
    if (!factory(this, &created) || created == nullptr) {
        // The error is the library's own, not an object of the module, so the module can be
        // unloaded now: a loader destroyed while an exception passes keeps its module loaded.
        pluginLoader.reset();
        throw bravok::BkException(errors::channel::couldNotCreateDevice,
                                  errors::channel::couldNotCreateDeviceMessage);
    }
    device = created;
}

// A module without the export offers no notices; one with it is asked for this library's version
// of them, for the device it has just made (its own object, so no cast of ours is needed).
void Channel::askForStreamNotices() {
    const auto getNotices = reinterpret_cast<tovanplugin::GetStreamNoticesFcn>(
        pluginLoader->findOptionalFunction(bravok::BkString(GET_STREAM_NOTICES_FCN)));
    if (getNotices != nullptr) {
        deviceNotices->attach(getNotices(device, tovanplugin::device::STREAM_NOTICES_VERSION));
    }
}

void Channel::buildStreams(unsigned int inputLimit, unsigned int outputLimit) {
    tovanplugin::device::IDataSource* const source = device->getDataSource();
    if (source != nullptr) {
        auto* const built = new InputStream(*source, converter, clientHandler, inputLimit);
        inputStream.reset(built);
        giveNoticesTo(*built);
        builtInput.store(built, std::memory_order_release);
    }
    tovanplugin::device::IDataSink* const sink = device->getDataSink();
    if (sink != nullptr) {
        auto* const built = new OutputStream(*sink, converter, clientHandler, outputLimit);
        outputStream.reset(built);
        giveNoticesTo(*built);
        builtOutput.store(built, std::memory_order_release);
    }
}

void Channel::giveNoticesTo(Stream& stream) {
    if (deviceNotices->offered()) {
        stream.setDeviceNotices(deviceNotices.get());
    }
}

void Channel::init(const std::map<std::string, void*>& options,
                   std::map<std::string, void*>& customProperties) {
    if (device == nullptr) {
        return;
    }
    tovanplugin::device::PropertyList optionList;
    convertOptionProperties(options, optionList);
    tovanplugin::device::PropertyList customList;
    device->init(optionList, customList);
    convertCustomProperties(customList, customProperties);
}

void Channel::open(const std::map<std::string, void*>& options) {
    refuseOnPumpThread();
    if (device == nullptr || getStatus() == OPEN) {
        return;
    }
    tovanplugin::device::PropertyList optionList;
    convertOptionProperties(options, optionList);
    device->open(optionList);
    inputStream->open();
    outputStream->open();
    setStatus(OPEN);
}

void Channel::close() {
    refuseOnPumpThread();
    if (device == nullptr || getStatus() != OPEN) {
        return;
    }
    outputStream->close();
    inputStream->close();
    device->close();
    setStatus(CLOSED);
}

void Channel::term() {
    refuseOnPumpThread();
    if (device == nullptr) {
        return;
    }
    // No pump thread may call the device after its term(): stop them, the output stream's first,
    // without closing the device or changing the status. Also when the status says closed: an
    // open() whose output pump failed to start leaves the input pump running.
    stopPumps();
    termStoppedStreams();
}

// Once no pump runs (or the one left runs no more cycle that calls the device).
void Channel::termStoppedStreams() {
    deviceNotices->stop(); // no notice reaches a device whose term() may have begun
    inputStream->flush();
    outputStream->flush();
    termDeviceAndFlushInput();
}

// A device may push input until its term() returns (from its own thread, or inside term()); those
// buffers' code lives in its module, so they are released now, while the module is loaded.
void Channel::termDeviceAndFlushInput() {
    try {
        termDevice();
    } catch (...) {
        try {
            inputStream->flush();
        } catch (...) {
        }
        throw;
    }
    inputStream->flush();
}

// The streams' queries answer without the device from here on, also while its term() runs.
void Channel::termDevice() {
    tovanplugin::device::IDevice* const ending = device;
    device = nullptr; // forgotten even when its term() throws: term() is called once only
    inputStream->forgetDevice();
    outputStream->forgetDevice();
    ending->term();
}

// Finishes what a term() that threw left undone, dropping every further exception.
void Channel::termQuietly() noexcept {
    if (device == nullptr) {
        return;
    }
    deviceNotices->stop();
    try {
        inputStream->flush();
    } catch (...) {
    }
    try {
        outputStream->flush();
    } catch (...) {
    }
    try {
        termDevice();
    } catch (...) {
    }
    try {
        inputStream->flush();
    } catch (...) {
    }
}

// A pump cannot stop, start or outlive itself: called on its own thread (from the handler), open,
// close and term would go on while the pump still runs its cycle.
void Channel::refuseOnPumpThread() const {
    if (inputStream->isPumpThread() || outputStream->isPumpThread()) {
        throw bravok::BkException(errors::channel::calledFromPumpThread,
                                  errors::channel::calledFromPumpThreadMessage);
    }
}

void Channel::stopPumps() {
    outputStream->close();
    inputStream->close();
}

InputStream* Channel::getInputStream() const { return builtInput.load(std::memory_order_acquire); }

OutputStream* Channel::getOutputStream() const {
    return builtOutput.load(std::memory_order_acquire);
}

bool Channel::isOpen() const { return getStatus() == OPEN; }

unsigned int Channel::maxLimit() { return std::numeric_limits<unsigned int>::max(); }

void Channel::sendMessageEvent(tovanplugin::IMessageInfo* const info) {
    clientHandler.messageEventReceived(info);
}

void Channel::sendPropertyEvent(tovanplugin::IPropertyInfo* const info) {
    clientHandler.propertyEventReceived(info);
}

void Channel::sendCustomEvent(tovanplugin::ICustomInfo* const info) {
    clientHandler.customEventReceived(info);
}

tovanplugin::channel::IDataSource* Channel::getDataSource() const { return getOutputStream(); }

tovanplugin::channel::IDataSink* Channel::getDataSink() const { return getInputStream(); }

void Channel::convertOptionProperties(const std::map<std::string, void*>& options,
                                      tovanplugin::device::PropertyList& optionList) {
    for (const auto& option : options) {
        tovanplugin::IPropertyInfo* const record =
            converter.convertPropertyFromClient(option.first.c_str(), option.second);
        if (record == nullptr) {
            throw bravok::BkException(errors::channel::couldNotConvertProperty,
                                      errors::channel::couldNotConvertPropertyMessage);
        }
        optionList.push_back(record);
    }
}

void Channel::convertCustomProperties(const tovanplugin::device::PropertyList& customList,
                                      std::map<std::string, void*>& customProperties) {
    for (tovanplugin::IPropertyInfo* const record : customList) {
        void*& value = customProperties[std::string(record->getName())];
        value = converter.convertPropertyToClient(record);
    }
}

} // namespace tovancore
