#pragma once

// A host that reads each input buffer together with what it said about its samples, as the
// numeric converter's module describes the datum made from it (ClientData.hpp of the tool).
#include "ClientData.hpp"
#include "Eventually.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/SampleDescription.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace describedtest {

// One datum as the client read it.
struct ReadBuffer {
    std::vector<double> samples;
    bool described = false;
    tovandevkit::SampleDescription description;
};

// Keeps the identifiers of message events; converts nothing, so it serves any converter.
class MessageLog : public tovancore::Channel::IEventHandler {
public:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            identifiers.push_back(info->getIdentifier());
        }
        info->release();
    }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override { info->release(); }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override { info->release(); }
    void dataReceived(unsigned int) override {}
    void dataSent(unsigned int) override {}

    bool saw(const std::string& identifier) const {
        std::lock_guard<std::mutex> guard(mutex);
        return std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end();
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> identifiers;
};

// The client data of both converters used here are std::vector<double>.
class DescribedHost {
public:
    DescribedHost(const char* device, const char* converterPath, unsigned int inputLimit,
                  unsigned int outputLimit)
        : converter(converterPath), descriptions(converterPath),
          channel(device, converter, messages, inputLimit, outputLimit) {}
    ~DescribedHost() {
        channel.close();
        channel.term();
    }

    void open(const std::map<std::string, std::string>& options) {
        std::map<std::string, void*> values;
        for (const auto& option : options) {
            values[option.first] = const_cast<char*>(option.second.c_str());
        }
        std::map<std::string, void*> custom;
        channel.init(values, custom);
        for (const auto& property : custom) {
            delete[] static_cast<char*>(property.second);
        }
        channel.open({});
    }

    // The samples accepted.
    unsigned int write(const std::vector<std::vector<double>>& buffers) {
        std::vector<void*> data; // read only, and left to us
        for (const std::vector<double>& samples : buffers) {
            data.push_back(const_cast<std::vector<double>*>(&samples));
        }
        return channel.getOutputStream()->write(data);
    }

    // Buffer after buffer, each described on this thread before it is freed, until `count`
    // samples have arrived or the device is done and the stream empty.
    std::vector<ReadBuffer> read(std::size_t count) {
        std::vector<ReadBuffer> buffers;
        std::size_t samples = 0;
        tovancore::InputStream& input = *channel.getInputStream();
        const bool ended = fixture::eventually([&] {
            std::vector<void*> data;
            unsigned int countRead = 0;
            input.read(1000, data, countRead);
            for (void* datum : data) {
                ReadBuffer buffer;
                buffer.described = descriptions.of(datum, buffer.description);
                buffer.samples = *tovanstream::takeSamples(datum);
                samples += buffer.samples.size();
                buffers.push_back(buffer);
            }
            return samples >= count || (input.isDeviceDone() && input.getDataAvailable() == 0);
        });
        EXPECT_TRUE(ended) << "only " << samples << " samples arrived";
        return buffers;
    }

    static std::vector<double> samplesOf(const std::vector<ReadBuffer>& buffers) {
        std::vector<double> all;
        for (const ReadBuffer& buffer : buffers) {
            all.insert(all.end(), buffer.samples.begin(), buffer.samples.end());
        }
        return all;
    }

    tovancore::Converter converter;
    tovanstream::SampleDescriptions descriptions;
    MessageLog messages;
    tovancore::Channel channel;
};

} // namespace describedtest
