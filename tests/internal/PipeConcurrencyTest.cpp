#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include "transport/InputPipe.hpp"
#include "transport/OutputPipe.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using fixture::TestBuffer;

namespace {
constexpr unsigned int LIMIT = 40;
constexpr unsigned int LARGEST_BUFFER = 5;
constexpr int WRITERS = 4;
constexpr int ACCEPTED_PER_WRITER = 300;
constexpr int TAGS_PER_WRITER = 1000000;
} // namespace

class PipeConcurrencyTest : public fixture::FixtureTest,
                            public ::testing::WithParamInterface<bool> {};

// Several writers and one reader on an input pipe (true: device threads write, the client
// reads) or an output pipe (false: client threads write, a device thread reads). The pipe starts
// full, so that every writer meets refusals before the reader begins; each writer then keeps
// writing until it has had its share accepted.
TEST_P(PipeConcurrencyTest, EveryBufferArrivesOnceInItsWritersOrderOrIsRefusedAndReleased) {
    const bool inputDirection = GetParam();
    internal::RecordingClientHandler client;
    std::unique_ptr<tovancore::DataPipe> pipe;
    if (inputDirection) {
        pipe = std::make_unique<tovancore::InputPipe>(LIMIT, client);
    } else {
        pipe = std::make_unique<tovancore::OutputPipe>(LIMIT, client);
    }
    // On the thread that caused it and under the pipe's lock, each event's total must be what
    // the pipe holds.
    std::atomic<int> inconsistentTotals{0};
    client.reaction = [&](unsigned int total) {
        if (pipe->getDataAvailable() != total) {
            ++inconsistentTotals;
        }
    };
    ASSERT_TRUE(pipe->write(ledger().makeBuffer(LIMIT, -1)));

    std::atomic<int> refusals{0};
    std::vector<std::vector<int>> acceptedTags(WRITERS);
    unsigned long long countsAccepted[WRITERS] = {};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < WRITERS; ++writer) {
        writers.emplace_back([&, writer] {
            for (int sequence = 0; acceptedTags[writer].size() < ACCEPTED_PER_WRITER; ++sequence) {
                const unsigned int count = 1 + sequence % LARGEST_BUFFER;
                const int tag = writer * TAGS_PER_WRITER + sequence;
                TestBuffer* const buffer = ledger().makeBuffer(count, tag);
                if (pipe->write(buffer)) { // from here on the reader may have ended it
                    acceptedTags[writer].push_back(tag);
                    countsAccepted[writer] += count;
                } else {
                    ++refusals;
                    buffer->release();
                    std::this_thread::yield();
                }
            }
        });
    }
    ASSERT_TRUE(internal::eventually([&] { return refusals.load() >= WRITERS; }));

    std::atomic<bool> writersDone{false};
    std::vector<int> readTags;
    unsigned long long countsRead = 0;
    int reads = 0;
    std::thread reader([&] {
        for (;;) {
            const bool finished = writersDone.load();
            tovanplugin::IDataBuffer* buffer = nullptr;
            if (pipe->read(buffer)) {
                ++reads;
                readTags.push_back(static_cast<TestBuffer*>(buffer)->getTag());
                countsRead += buffer->getCount();
                buffer->release();
            } else if (finished) {
                return;
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (std::thread& writer : writers) {
        writer.join();
    }
    writersDone = true;
    reader.join();

    unsigned long long countsWritten = LIMIT;
    for (int writer = 0; writer < WRITERS; ++writer) {
        std::vector<int> arrived;
        for (const int tag : readTags) {
            if (tag >= 0 && tag / TAGS_PER_WRITER == writer) {
                arrived.push_back(tag);
            }
        }
        EXPECT_EQ(arrived, acceptedTags[writer]) << "writer " << writer;
        countsWritten += countsAccepted[writer];
    }
    EXPECT_EQ(readTags.front(), -1);
    EXPECT_EQ(readTags.size(), std::size_t{WRITERS * ACCEPTED_PER_WRITER + 1});
    EXPECT_EQ(countsRead, countsWritten);
    EXPECT_EQ(pipe->getDataAvailable(), 0u);

    // One event per accepted write (input) or per read (output), each total within what one
    // buffer can carry the pipe past its limit.
    const std::vector<unsigned int> totals =
        inputDirection ? client.receivedTotals() : client.sentTotals();
    EXPECT_EQ(totals.size(),
              std::size_t(inputDirection ? WRITERS * ACCEPTED_PER_WRITER + 1 : reads));
    EXPECT_TRUE(client.sentTotals().empty() || client.receivedTotals().empty());
    for (const unsigned int total : totals) {
        EXPECT_LE(total, LIMIT + LARGEST_BUFFER - 1);
    }
    if (!inputDirection) {
        EXPECT_EQ(totals.back(), 0u);
    }
    EXPECT_EQ(inconsistentTotals.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeConcurrencyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InputPipe") : "OutputPipe";
                         });
