#pragma once

#include <tovancore/export.hpp>

#include <bravok/BkString.hpp>
#include <tovanplugin/ICustomInfo.hpp>
#include <tovanplugin/IMessageInfo.hpp>
#include <tovanplugin/IPropertyInfo.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace bravok {
class PluginLoader;
}

namespace tovancore {

class Converter;
class DeviceNotices;
class InputStream;
class OutputStream;
class Stream;

// The client's handle on one device: loads a device plug-in, has its "createDevice" make the
// device, and equips itself with an input stream and an output stream for the directions the
// device serves. The client calls every operation from one thread at a time, in the order
// construct, init, open, (data transfer), close, term, destroy; open and close may alternate.
// open, close and term throw BkException "tovan:channel:calledFromPumpThread" when called on one
// of the channel's pump threads (from the handler's dataReceived or dataSent there), and then
// change nothing; the destructor may be called there (see ~Channel). The converter and the event
// handler must outlive the channel.
class TOVANCORE_API Channel : public tovanplugin::channel::IControl {
public:
    enum DeviceStatus { CLOSED = 0, OPEN = 1 };

    // What the client learns of a channel. The three event operations run on the device's thread
    // that sent the event, possibly on several at once; the handler owns each record and ends it
    // with its release(). A record's code lives in the device's module, which the channel unloads
    // when destroyed: the handler releases every record before the channel is destroyed. The
    // device's term() may still send records: one that arrives during the destructor is released
    // before the handler's call returns (or term() is called first, and its records released
    // before the destructor).
    //
    // dataReceived and dataSent run on the thread that moved the buffer (a device thread or a
    // pump thread) while that stream's pipe lock is held: the handler may call back into the same
    // stream on that thread; other threads using the stream wait meanwhile. It must not call into
    // the other stream while the other stream's notification may call into this one (for
    // example writing output in dataReceived while dataSent reads input): each pump then holds
    // its own pipe's lock and waits for the other's, and both stop for good. It must not call open,
    // close or term, which on a pump thread are refused (a pump cannot stop or restart itself) and
    // on a device thread may have the device wait for the very thread that calls it. On a pump
    // thread it may destroy the channel (see ~Channel); on a device thread it must not. An
    // exception thrown here passes back to the device's call or out of the pipe operation.
    //
    // A pump thread's timers are made precise to suit its poll interval: on Linux its timer
    // slack is at most a twentieth of its last wait between polls, and never more than the
    // system's default 50 us (1 ns before its first wait; see IPolledInput), and a thread that
    // the handler starts there inherits it; such a thread sets its own back with
    // prctl(PR_SET_TIMERSLACK, 0), which restores the system's default.
    class IEventHandler {
    public:
        virtual void messageEventReceived(tovanplugin::IMessageInfo* const info) = 0;
        virtual void propertyEventReceived(tovanplugin::IPropertyInfo* const info) = 0;
        virtual void customEventReceived(tovanplugin::ICustomInfo* const info) = 0;
        // A buffer has entered the input stream's queue; total is everything queued now.
        virtual void dataReceived(unsigned int total) = 0;
        // A buffer has left the output stream's queue; total is what is still queued.
        virtual void dataSent(unsigned int total) = 0;
        virtual ~IEventHandler() {}
    };

    // Loads the device plug-in at path and makes the device; inputLimit and outputLimit are in
    // counts, 0 asking for a synchronous stream. Throws what the plug-in loader, the factory or
    // the device throws; BkException "tovan:channel:couldNotCreateDevice" when the factory fails
    // or hands over no device; "tovan:inputstream:synchronousInputNotPossible" or
    // "tovan:outputstream:synchronousOutputNotPossible" for a synchronous direction that the
    // device cannot poll. A device made before a later step fails is termed before the error
    // leaves. A path without a folder ("my_device.so") is looked for as the system looks for
    // libraries (on Linux the library path, never the current folder); "./my_device.so" names
    // the file in the current folder.
    Channel(const bravok::BkString& path, Converter& converter, IEventHandler& handler,
            unsigned int inputLimit, unsigned int outputLimit);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // Does what term() does when a device is still held, then deletes the output stream and the
    // input stream, then unloads the plug-in: nothing of the module runs after its unload. It
    // never throws: when a step of term() throws here, the remaining steps are still done and the
    // exception is dropped. The client's other threads must have left every call on the channel
    // before it begins, except the streams' waits (InputStream::waitForData,
    // OutputStream::waitForSpace): it ends those (they return false), also those that began
    // while close() or term() ran, and returns only once they have.
    //
    // It may be called from the handler's dataReceived or dataSent on one of the channel's pump
    // threads (a host that ends its channel once the device says it is done): it then stops the
    // other pump, closes the channel when it is open, terms the device and returns. That pump is
    // inside the cycle that called the handler: it hands nothing more to the device or the client
    // (a buffer that dataSent was told of is released here), and its thread ends once the handler
    // has returned, freeing the stream and unloading the plug-in as its last act. The waits on
    // that stream are ended here but left on that thread to leave (one may wait for the lock that
    // the handler's thread holds); what they use is freed only once they have. The handler itself
    // must return without touching the channel. Not from a device thread: the device's term()
    // would wait for the very thread that calls it. Not while the client's thread is still inside
    // open(): the pumps start, and call the handler, before open() has returned (a device that is
    // done at once can end there), and the destructor must not run beside it; a host that ends
    // its channel from the handler lets open() return first (a flag the handler looks at).
    ~Channel() override;

    // Converts options into option records (ascending by name), calls the device's init with
    // them, and stores the device's custom properties into customProperties, converted, without
    // clearing it first. Throws BkException "tovan:channel:couldNotConvertProperty" before the
    // device is called when the converter makes no record for an option.
    void init(const std::map<std::string, void*>& options,
              std::map<std::string, void*>& customProperties);
    // When not open: opens the device with the converted options, then the input stream and the
    // output stream (starting their pumps); the channel is then open.
    void open(const std::map<std::string, void*>& options);
    // When open: closes the output stream, then the input stream (ending their waits, which
    // return false, and stopping their pumps), then the device; the channel is then closed.
    void close();
    // Ends the streams' waits and stops the pumps and the device's stream notices (none is sent
    // from here on), flushes the input stream and then the output stream, terms the device and
    // forgets it, also when the device's term() throws (it is never called twice), and then flushes
    // the input stream again: a device may push input until its term() returns. Leaves the status
    // as it was. After term only the queries and the destructor may follow; init, open, close and
    // term then do nothing. The streams' queries then answer without the device: isDeviceDone()
    // is true, the counts are what the queues hold (a synchronous stream reports no data and no
    // space), and a wait returns at once.
    void term();

    // The input stream, or null when the device takes in no data. Owned by the channel.
    InputStream* getInputStream() const;
    // The output stream, or null when the device puts out no data. Owned by the channel.
    OutputStream* getOutputStream() const;
    bool isOpen() const;

    // The largest limit that can be given: 4294967295.
    static unsigned int maxLimit();

private:
    static const char* const CREATE_DEVICE_FCN;
    // The device module's optional export for stream notices
    // (tovanplugin/device/IStreamNotices.hpp).
    static const char* const GET_STREAM_NOTICES_FCN;

    // The device's side of the channel (tovanplugin::channel::IControl).
    void sendMessageEvent(tovanplugin::IMessageInfo* const info) override;
    void sendPropertyEvent(tovanplugin::IPropertyInfo* const info) override;
    void sendCustomEvent(tovanplugin::ICustomInfo* const info) override;
    tovanplugin::channel::IDataSource* getDataSource() const override;
    tovanplugin::channel::IDataSink* getDataSink() const override;

    DeviceStatus getStatus() const { return status; }
    void setStatus(DeviceStatus newStatus) { status = newStatus; }

    void createDevice();
    void askForStreamNotices();
    void buildStreams(unsigned int inputLimit, unsigned int outputLimit);
    void giveNoticesTo(Stream& stream);
    void refuseOnPumpThread() const;
    void stopPumps();
    void termStoppedStreams();
    void endOnPumpThread(std::unique_ptr<Stream>& own, Stream& other) noexcept;
    void termDevice();
    void termDeviceAndFlushInput();
    void termQuietly() noexcept;
    void convertOptionProperties(const std::map<std::string, void*>& options,
                                 tovanplugin::device::PropertyList& optionList);
    void convertCustomProperties(const tovanplugin::device::PropertyList& customList,
                                 std::map<std::string, void*>& customProperties);

    DeviceStatus status;
    tovanplugin::device::IDevice* device;
    // Declared before the streams, so that it ends after them: a stream may still hold buffers of
    // the module when it is deleted.
    std::unique_ptr<bravok::PluginLoader> pluginLoader;
    // Declared before the streams, which borrow it, so that it ends after them.
    std::unique_ptr<DeviceNotices> deviceNotices;
    std::unique_ptr<Stream> inputStream;
    std::unique_ptr<Stream> outputStream;
    // The real streams once built, null before (and for a direction the device does not serve):
    // the device's threads may ask for them from inside its factory on, while the constructor
    // still builds them, so each is published only once it is whole.
    std::atomic<InputStream*> builtInput{nullptr};
    std::atomic<OutputStream*> builtOutput{nullptr};
    Converter& converter;
    IEventHandler& clientHandler;
};

} // namespace tovancore
