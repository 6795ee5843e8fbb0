// consumer_client: finds its plug-ins in the package's plug-in folder, compiled in as
// CONSUMER_PLUGIN_DIR. Runs the consumer's own converter and device (installed there by the
// consumer's build), reading three buffers and writing three data synchronously, then, when the
// package holds them, the sample converter and signal device. Exits 0 when every count arrived as
// the plug-ins say.
#include <tovancore/tovancore.hpp>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

static_assert(__cplusplus >= 201703L, "the package asks for C++17");

namespace {

std::string plugin(const char* name) {
    return std::string(CONSUMER_PLUGIN_DIR) + "/" + name + CONSUMER_MODULE_SUFFIX;
}

bool runConsumerPlugins() {
    tovancore::Converter converter(plugin("consumer_converter").c_str());
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(plugin("consumer_device").c_str(), converter, handler, 0, 0);
    std::map<std::string, void*> custom;
    channel.init({}, custom);
    channel.open({});

    unsigned int countIn = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<void*> data;
        unsigned int countRead = 0;
        channel.getInputStream()->read(100, data, countRead);
        for (void* datum : data) {
            countIn += *static_cast<unsigned int*>(datum);
            delete static_cast<unsigned int*>(datum);
        }
    }
    unsigned int samples = 25;
    unsigned int countOut = 0;
    for (int round = 0; round < 3; ++round) {
        countOut += channel.getOutputStream()->write({&samples});
    }
    channel.close();
    channel.term();
    std::cout << "consumer plug-ins: " << countIn << " counts in, " << countOut << " counts out\n";
    return countIn == 30 && countOut == 75;
}

// The sample signal device's input through the numeric converter: 200 samples, then done.
bool runSamplePlugins() {
    tovancore::Converter converter(plugin("tovan_numeric_converter").c_str());
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(plugin("tovan_signal_device").c_str(), converter, handler, 1000,
                               1000);
    char total[] = "200";
    std::map<std::string, void*> options{{"TotalSamples", total}}, properties;
    channel.init(options, properties);
    for (auto& property : properties) {
        delete[] static_cast<char*>(property.second); // text made by the converter
    }
    channel.open({});
    tovancore::InputStream& input = *channel.getInputStream();
    unsigned int received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!input.isDeviceDone() || input.getDataAvailable() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::vector<void*> data;
        unsigned int countRead = 0;
        input.read(100, data, countRead);
        for (void* datum : data) {
            delete static_cast<std::vector<double>*>(datum); // one vector per buffer
        }
        received += countRead;
        if (countRead == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    channel.close();
    channel.term();
    std::cout << "sample plug-ins: " << received << " samples in\n";
    return received == 200;
}

} // namespace

int main() {
    try {
        std::cout << "plug-in folder " << CONSUMER_PLUGIN_DIR << ", library " << tovancore_version
                  << " built " << tovancore_build_date << "\n";
        const bool consumerPassed = runConsumerPlugins();
        const bool samplesPassed = !CONSUMER_WITH_SAMPLES || runSamplePlugins();
        return consumerPassed && samplesPassed ? 0 : 1;
    } catch (const bravok::BkException& error) {
        std::cerr << error.getIdentifier() << ": " << error.getMessage() << "\n";
        return 1;
    }
}
