// The skeleton device plug-in: the smallest complete device, to copy and grow. It offers polled
// input only: every Interval seconds a buffer of BufferSize samples, each of the value Value.
//
// What a device module must do, and where it happens here:
// - export "createDevice" with C linkage (bottom of the file);
// - make the device object, which the library ends with term() and never deletes;
// - read its options at init and open, refusing an unknown name or a bad value (OptionReader);
// - hand out buffers that its reader can understand (tovandevkit::SampleBuffer), one owner at a
//   time: a buffer returned by read() belongs to the caller.
// The library calls the polled input on its pump thread (asynchronous stream) or on the client's
// thread (synchronous stream), and everything else on the client's thread.
#include <tovandevkit/tovandevkit.hpp>

#include <chrono>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    double value = 0.0;
    unsigned long long bufferSize = 64;
    double interval = 0.01;

    Settings withOptions(const tovanplugin::device::PropertyList& options) const {
        Settings changed = *this;
        tovandevkit::OptionReader("tovan:skeleton")
            .real("Value", changed.value, -1.0e9, 1.0e9)
            .whole("BufferSize", changed.bufferSize, 1, 65536)
            .real("Interval", changed.interval, 0.0001, 10.0)
            .read(options);
        return changed;
    }
};

// The input side. The lock guards the settings and the clock against the pump's thread.
class SkeletonInput : public tovanplugin::device::IDataSource,
                      public tovanplugin::device::IPolledInput {
public:
    void begin(const Settings& newSettings) {
        std::lock_guard<std::mutex> guard(mutex);
        settings = newSettings;
        nextBuffer = Clock::now();
        running = true;
    }
    void end() {
        std::lock_guard<std::mutex> guard(mutex);
        running = false;
    }

    bool isDeviceDone() override { return false; }
    tovanplugin::device::IPolledInput* getPolledInput() override { return this; }
    double getPollInterval() override {
        std::lock_guard<std::mutex> guard(mutex);
        return settings.interval;
    }
    bool isDataAvailable() override {
        std::lock_guard<std::mutex> guard(mutex);
        return running && Clock::now() >= nextBuffer;
    }
    tovanplugin::IDataBuffer* read() override {
        std::lock_guard<std::mutex> guard(mutex);
        if (!running || Clock::now() < nextBuffer) {
            return nullptr;
        }
        nextBuffer += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(settings.interval));
        auto* const buffer = new tovandevkit::SampleBuffer<double>(settings.bufferSize);
        for (std::size_t i = 0; i < buffer->size(); ++i) {
            buffer->data()[i] = settings.value;
        }
        return buffer;
    }

private:
    std::mutex mutex;
    Settings settings;
    Clock::time_point nextBuffer;
    bool running = false;
};

class SkeletonDevice : public tovanplugin::device::IDevice {
public:
    explicit SkeletonDevice(tovanplugin::channel::IControl& control) : control(control) {}

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override {
        settings = settings.withOptions(options);
        customProperties.push_back(new tovandevkit::PropertyRecord("DeviceName", "skeleton"));
    }
    void open(const tovanplugin::device::PropertyList& options) override {
        settings = settings.withOptions(options);
        input.begin(settings);
        control.sendMessageEvent(new tovandevkit::MessageRecord(
            "info", "tovan:skeleton:opened", "The skeleton device is delivering buffers."));
    }
    void close() override { input.end(); }
    void term() override { delete this; }
    tovanplugin::device::IDataSource* getDataSource() override { return &input; }
    // No output: the channel gives the client no output stream.
    tovanplugin::device::IDataSink* getDataSink() override { return nullptr; }

private:
    ~SkeletonDevice() override = default; // ended by term() only

    tovanplugin::channel::IControl& control;
    Settings settings;
    SkeletonInput input;
};

} // namespace

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    SkeletonDevice* const made = new (std::nothrow) SkeletonDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}
