// The skeleton device plug-in: the smallest complete device, to copy and grow. It offers polled
// input only: every Interval seconds a buffer of BufferSize samples, each of the value Value.
//
// What a device module must do, and where it happens here:
// - export "createDevice" with C linkage (near the bottom of the file);
// - make the device object, which the library ends with term() and never deletes;
// - read its options at init and open, refusing an unknown name or a bad value, through one table
//   of options (tovandevkit::OptionTable, in Settings);
// - optionally export "describeDevice", made from that same table, so that a host can show the
//   device's directions and options before it makes one (TOVANDEVKIT_DESCRIBE_DEVICE, bottom);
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

// The device's settings. Each member is an option, declared once in options() with its name,
// range, default and one line of help: the device reads its options through that table, starts
// from its defaults, and describes itself from it (describeDevice, at the bottom), so that what
// tovan-stream --probe shows is what init checks. Add an option by adding a member and a line.
struct Settings {
    double value{};
    unsigned long long bufferSize{};
    double interval{};

    static const tovandevkit::OptionTable<Settings>& options() {
        // Built once, on first use from any thread; read-only after that.
        static const auto table =
            tovandevkit::OptionTable<Settings>("tovan:skeleton")
                .real("Value", &Settings::value, {-1.0e9, 1.0e9}, 0.0, "the value of every sample")
                .whole("BufferSize", &Settings::bufferSize, {1, 65536}, 64, "samples per buffer")
                .real("Interval", &Settings::interval, {0.0001, 10.0}, 0.01,
                      "seconds between buffers");
        return table;
    }

    // These settings changed by the options; on an unknown option or a bad value,
    // "tovan:skeleton:unknownOption" or "tovan:skeleton:badOptionValue" and nothing changed.
    Settings withOptions(const tovanplugin::device::PropertyList& list) const {
        return options().read(*this, list);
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
    Settings settings = Settings::options().defaults();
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
    Settings settings = Settings::options().defaults();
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

// The description a host reads before making a device: the directions this device serves (its
// polled input; no output) and the options of the table that init and open read with.
TOVANDEVKIT_DESCRIBE_DEVICE(Settings::options(), "Delivers buffers of one value at a steady pace",
                            tovandevkit::Direction::POLLED, tovandevkit::Direction::NONE)
