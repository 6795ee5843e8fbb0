// A complete host: reads 500 samples from the sample signal device and writes one datum to it.
// usage: minimal_host CONVERTER DEVICE (the numeric converter and the signal device)
#include <tovancore/tovancore.hpp>

#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: minimal_host CONVERTER DEVICE\n";
        return 2;
    }
    try {
        tovancore::Converter converter(argv[1]);
        tovancore::NullEventHandler handler; // releases every event record
        tovancore::Channel channel(argv[2], converter, handler, 1000, 1000);
        char total[] = "500";
        std::map<std::string, void*> options{{"TotalSamples", total}}, properties;
        channel.init(options, properties);
        for (auto& property : properties) {
            delete[] static_cast<char*>(property.second); // text made by the converter
        }
        channel.open({});
        tovancore::InputStream& input = *channel.getInputStream();
        unsigned long long received = 0;
        unsigned int countRead = 0;
        do { // sleeps until 100 samples are queued or no more will come; then takes them
            input.waitForData(100, -1.0);
            std::vector<void*> data;
            input.read(100, data, countRead);
            for (void* datum : data) {
                delete static_cast<std::vector<double>*>(datum); // one vector per buffer
            }
            received += countRead;
        } while (countRead > 0); // nothing although the wait ended: the device is done
        std::vector<double> tone(100, 0.5);
        const unsigned int sent = channel.getOutputStream()->write({&tone});
        channel.close();
        channel.term();
        std::cout << received << " samples in, " << sent << " out\n";
        return received == 500 && sent == 100 ? 0 : 1;
    } catch (const bravok::BkException& error) { // the channel has unwound: copy nothing further
        std::cerr << error.getIdentifier() << ": " << error.getMessage() << "\n";
        return 1;
    }
}
