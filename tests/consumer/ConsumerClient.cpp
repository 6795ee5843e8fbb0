// consumer_client CONVERTER DEVICE: reads three buffers and writes three data synchronously and
// exits 0 when every count arrived as the device and the converter say.
#include <tovancore/tovancore.hpp>

#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: consumer_client CONVERTER DEVICE\n";
        return 2;
    }
    try {
        tovancore::Converter converter(argv[1]);
        tovancore::NullEventHandler handler;
        tovancore::Channel channel(argv[2], converter, handler, 0, 0);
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

        std::cout << "consumer: " << countIn << " counts in, " << countOut << " counts out, "
                  << "library " << tovancore_version << " built " << tovancore_build_date << "\n";
        return countIn == 30 && countOut == 75 ? 0 : 1;
    } catch (const bravok::BkException& error) {
        std::cerr << error.getIdentifier() << ": " << error.getMessage() << "\n";
        return 1;
    }
}
