// The C++ host that the Python host is measured against: the loop of bench/python_host_bench.py
// in C++. Writes a block of samples to the loopback device, waits for it to come back and reads
// it, for a number of seconds; prints the samples read per second.
// usage: tovan_bench_loopback_host CONVERTER DEVICE SECONDS BUFFER_SAMPLES
#include <tovancore/tovancore.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: tovan_bench_loopback_host CONVERTER DEVICE SECONDS BUFFER_SAMPLES\n";
        return 2;
    }
    const double seconds = std::atof(argv[3]);
    const unsigned int bufferSamples = static_cast<unsigned int>(std::atoi(argv[4]));
    try {
        tovancore::Converter converter(argv[1]);
        tovancore::NullEventHandler handler;
        tovancore::Channel channel(argv[2], converter, handler, 4 * bufferSamples,
                                   4 * bufferSamples);
        char pollInterval[] = "0.0001"; // the device's shortest idle wait, as for the Python host
        channel.open({{"PollInterval", pollInterval}});
        tovancore::InputStream& input = *channel.getInputStream();
        tovancore::OutputStream& output = *channel.getOutputStream();
        const std::vector<double> block(bufferSamples, 0.5);
        const std::vector<void*> one{const_cast<std::vector<double>*>(&block)};
        for (int ahead = 0; ahead < 2; ++ahead) { // as the Python host does
            output.write(one);
        }
        unsigned long long samples = 0;
        const auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double> elapsed{};
        while (elapsed.count() < seconds) {
            output.write(one);
            input.waitForData(bufferSamples, 1.0);
            std::vector<void*> data;
            unsigned int countRead = 0;
            input.read(bufferSamples, data, countRead);
            for (void* datum : data) {
                delete static_cast<std::vector<double>*>(datum);
            }
            samples += countRead;
            elapsed = std::chrono::steady_clock::now() - start;
        }
        channel.close();
        channel.term();
        std::cout << static_cast<double>(samples) / elapsed.count() << "\n";
        return 0;
    } catch (const bravok::BkException& error) {
        std::cerr << error.getIdentifier() << ": " << error.getMessage() << "\n";
        return 1;
    }
}
