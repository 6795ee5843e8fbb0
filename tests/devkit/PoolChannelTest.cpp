// The module pool as a device uses it through a channel: the signal device makes its buffers on
// the pump's thread from its pool, the frames converter hands the client those very buffers, and
// the client ends them on its own threads, some at once (so that the device reuses their memory
// while the others are still held) and the rest after the channel has ended, before it is
// destroyed, as the lifetime rule allows.
#include <tovancore/tovancore.hpp>
#include <tovandevkit/FrameBlock.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using HeldBlock = std::unique_ptr<tovandevkit::FrameBlock, tovandevkit::FrameBlockDeleter>;

constexpr unsigned int SAMPLES_PER_BUFFER = 256;

// Whether the block holds the counter's values, one more a sample.
bool counts(const tovandevkit::FrameBlock& block) {
    const float* const values = block.samplesAs<float>();
    if (values == nullptr || block.valueCount() != SAMPLES_PER_BUFFER) {
        return false;
    }
    for (std::size_t i = 1; i < block.valueCount(); ++i) {
        if (values[i] != values[0] + static_cast<float>(i)) {
            return false;
        }
    }
    return true;
}

TEST(SampleBufferPoolChannel, BlocksHeldPastTheChannelsEndKeepTheirSamplesWhileOthersAreReused) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    std::vector<HeldBlock> kept;
    {
        tovancore::Channel channel(SIGNAL_DEVICE_PATH, converter, handler, 16 * SAMPLES_PER_BUFFER,
                                   0);
        std::map<std::string, std::string> options = {
            {"Waveform", "counter"},
            {"SampleRate", "10000000"},
            {"BufferSize", std::to_string(SAMPLES_PER_BUFFER)},
            {"SampleFormat", "float32"}};
        std::map<std::string, void*> values;
        for (auto& option : options) {
            values[option.first] = &option.second[0];
        }
        std::map<std::string, void*> custom;
        channel.init(values, custom);
        for (const auto& property : custom) {
            delete[] static_cast<char*>(property.second); // the converter's texts
        }
        channel.open({});
        tovancore::InputStream& input = *channel.getInputStream();
        std::vector<HeldBlock> ended; // released on another thread, a few at a time
        unsigned int blocksRead = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (kept.size() < 32 && std::chrono::steady_clock::now() < deadline) {
            if (!input.waitForData(SAMPLES_PER_BUFFER, 1.0)) {
                continue;
            }
            std::vector<void*> data;
            unsigned int countRead = 0;
            input.read(SAMPLES_PER_BUFFER, data, countRead);
            for (void* const datum : data) {
                HeldBlock block(static_cast<tovandevkit::FrameBlock*>(datum));
                ASSERT_TRUE(counts(*block));
                (blocksRead++ % 2 == 0 ? ended : kept).push_back(std::move(block));
            }
            if (ended.size() >= 4) {
                std::thread([&ended] { ended.clear(); }).join();
            }
        }
        ASSERT_EQ(kept.size(), 32u);
        channel.close();
        channel.term();
        std::thread([&kept] {
            for (const HeldBlock& block : kept) {
                EXPECT_TRUE(counts(*block));
            }
            kept.clear();
        }).join();
    }
}

} // namespace
