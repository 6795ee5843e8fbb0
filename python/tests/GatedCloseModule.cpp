// A device module whose close and term each wait for the test: they add a line "closing" (or
// "terming") to the file "steps" in the folder named by TOVAN_GATED_DIR, then wait until the
// file "release" appears there; after 30 seconds without it they create "timedOut" and go on. It
// serves no stream. The Python tests use it to see that the package gives the interpreter's lock
// back while a device closes and terms.
#include <tovanplugin/tovanplugin.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

void waitForRelease(const char* step) {
    const char* const folder = std::getenv("TOVAN_GATED_DIR");
    if (folder == nullptr) {
        return;
    }
    const std::string base = std::string(folder) + "/";
    std::ofstream(base + "steps", std::ios::app) << step << '\n';
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::ifstream(base + "release")) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::ofstream(base + "timedOut").put('1');
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class GatedCloseDevice : public tovanplugin::device::IDevice {
public:
    void init(const tovanplugin::device::PropertyList&,
              tovanplugin::device::PropertyList&) override {}
    void open(const tovanplugin::device::PropertyList&) override {}
    void close() override { waitForRelease("closing"); }
    void term() override {
        waitForRelease("terming");
        delete this;
    }
    tovanplugin::device::IDataSource* getDataSource() override { return nullptr; }
    tovanplugin::device::IDataSink* getDataSink() override { return nullptr; }
};

} // namespace

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice** device) {
    *device = new GatedCloseDevice;
    return true;
}
