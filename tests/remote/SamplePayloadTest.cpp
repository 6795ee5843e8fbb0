// A received payload becomes a buffer that reads its samples where the received bytes hold
// them, or a copy when the payload is small or its samples do not lie aligned for their type;
// either way the buffer says what the sent buffer said. Large buffers are sent without a copy,
// small ones gathered into one message.
#include "RawPeer.hpp"

#include <tovandevkit/SampleBuffer.hpp>
#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>
#include <tovanremote/WireCodec.hpp>

#include <bravok/BkException.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace remotetest {
namespace {

using tovandevkit::GapOrigin;
using tovandevkit::SampleClock;
using tovandevkit::SampleDescription;

// Payload bytes at an offset into storage of their own (so they may lie misaligned), which say
// when they are deleted.
class OffsetBytes final : public tovanremote::PayloadBytes {
public:
    // The offset may be at most 16: storage is the payload's size plus 16 bytes of slack, so a
    // 100-byte payload at offset 4 fills bytes 4 to 103 of 116. The payload is copied in, so the
    // caller's string need not outlive this object.
    OffsetBytes(const std::string& payload, std::size_t offset, bool& deleted)
        : storage(payload.size() + 16), offset(offset), deleted(deleted) {
        std::memcpy(storage.data() + offset, payload.data(), payload.size());
        length = payload.size();
    }
    // The flag is set at the moment of deletion, which lets a test tell whether a decoder still
    // holds the bytes or has already dropped them.
    ~OffsetBytes() override { deleted = true; }
    void* data() override { return storage.data() + offset; }
    std::size_t size() const override { return length; }

private:
    // 16 bytes of slack; std::vector's memory is aligned for any element type.
    std::vector<unsigned char> storage;
    std::size_t offset;
    std::size_t length = 0;
    // A reference into the test's own frame, so that variable must outlive this object; the tests
    // declare it before the bytes exist.
    bool& deleted;
};

// The one description both sides of a round trip are compared with: it is set on the buffer sent
// and expected again on the buffer decoded. deviceOverflow is not set here and so keeps what
// SampleDescription starts with.
SampleDescription describedAs() {
    SampleDescription description;
    description.firstSampleTime = 123456789;
    description.firstSampleClock = SampleClock::HOST_MONOTONIC;
    description.sampleRate = 48000.0;
    description.channelCount = 2;
    description.gapBefore = true;
    description.gapOrigin = GapOrigin::DEVICE;
    description.lostCount = 7;
    description.endOfStream = true;
    return description;
}

// Compares field by field with EXPECT, so one run reports every field that differs. The sample
// rate is compared exactly, because encoding should carry it unchanged rather than recompute it.
void expectSameDescription(const SampleDescription& got, const SampleDescription& sent) {
    EXPECT_EQ(got.firstSampleTime, sent.firstSampleTime);
    EXPECT_EQ(got.firstSampleClock, sent.firstSampleClock);
    EXPECT_EQ(got.sampleRate, sent.sampleRate);
    EXPECT_EQ(got.channelCount, sent.channelCount);
    EXPECT_EQ(got.gapBefore, sent.gapBefore);
    EXPECT_EQ(got.gapOrigin, sent.gapOrigin);
    EXPECT_EQ(got.lostCount, sent.lostCount);
    EXPECT_EQ(got.endOfStream, sent.endOfStream);
    EXPECT_EQ(got.deviceOverflow, sent.deviceOverflow);
}

// Encodes a buffer, decodes the bytes from a chosen offset and works out independently whether the
// decoder should have kept them in place. The same flag then predicts both the sample address and
// the time the bytes are deleted.
template <typename T>
void checkRoundTrip(std::size_t count, std::size_t offset) {
    SCOPED_TRACE("element size " + std::to_string(sizeof(T)) + ", " + std::to_string(count) +
                 " samples, offset " + std::to_string(offset));
    // Large enough to be kept in place; a payload of a few samples is copied whatever its place.
    std::vector<T> samples(count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // At 4096 samples the greatest value is 4095 * 3 + 1 = 12286, which still fits a 16-bit
        // integer and is exact as a float, so one formula serves every element type used.
        samples[i] = static_cast<T>(i * 3 + 1);
    }
    auto* const sent = new tovandevkit::SampleBuffer<T>(samples);
    sent->setDescription(describedAs());
    const std::string payload = tovanremote::encodePayload(*sent, sent->getDescription());
    // The encoded string owns its bytes, so the sent buffer can go before anything is decoded.
    sent->release();

    bool deleted = false;
    auto bytes = std::make_unique<OffsetBytes>(payload, offset, deleted);
    // Taken before the bytes are moved into the decoder, since the pointer to them is null
    // afterwards. The samples begin after the header, so it is this address, not the payload's
    // start, whose alignment counts.
    const void* const inPlace =
        static_cast<const unsigned char*>(bytes->data()) + tovanremote::PAYLOAD_HEADER_SIZE;
    // Both conditions must hold for the samples to stay in place. The size compared here is that
    // of the whole payload, header included.
    const bool kept = payload.size() >= tovanremote::IN_PLACE_MINIMUM_BYTES &&
                      reinterpret_cast<std::uintptr_t>(inPlace) % alignof(T) == 0;
    // The decoder takes ownership of the bytes: it either ties them to the buffer it returns or
    // deletes them before returning.
    tovandevkit::SampleBufferBase* const got = tovanremote::decodePayload(std::move(bytes));

    // This must be an ASSERT: with a shorter buffer the memcmp below would read past its end.
    ASSERT_EQ(got->getCount(), samples.size());
    EXPECT_EQ(got->getElementType(), tovandevkit::ElementTypeOf<T>::value);
    EXPECT_EQ(std::memcmp(got->getSamples(), samples.data(), samples.size() * sizeof(T)), 0);
    expectSameDescription(tovandevkit::describeSamples(got), describedAs());
    // In place when large and aligned (the bytes live as long as the buffer), a copy otherwise.
    EXPECT_EQ(got->getSamples() == inPlace, kept);
    // After a copy the received bytes are already gone here; when kept in place they last until
    // the release below, after which they must be gone in both cases.
    EXPECT_EQ(deleted, !kept);
    got->release();
    EXPECT_TRUE(deleted);
}

TEST(RemotePayload, ABufferReadsLargeAlignedSamplesInPlaceAndCopiesAnyOthers) {
    // 16 samples make 32 to 128 bytes and 4096 make 8192 to 32768. Offset 4 leaves a four-byte
    // type aligned as offset 0 does but shifts an eight-byte one by half its size, so the same
    // offset can give a different outcome for each type.
    for (const std::size_t count : {16, 4096}) {
        for (const std::size_t offset : {0, 1, 2, 4}) {
            checkRoundTrip<double>(count, offset);
            checkRoundTrip<float>(count, offset);
            checkRoundTrip<std::int32_t>(count, offset);
            checkRoundTrip<std::int16_t>(count, offset);
        }
    }
}

TEST(RemotePayload, ABufferSharingAFrameOutlivesItAndLeavesItAsItWas) {
    const std::vector<double> samples(1024, 0.5);
    auto* const sent = new tovandevkit::SampleBuffer<double>(samples);
    zmq::message_t frame = tovanremote::payloadFrame(*sent, sent->getDescription());
    sent->release();
    // A separate copy of the frame's bytes, to show that sharing the frame neither empties nor
    // alters it.
    const std::string before(static_cast<const char*>(frame.data()), frame.size());

    tovandevkit::SampleBufferBase* const got =
        tovanremote::decodePayload(tovanremote::MessageBytes::sharing(frame));
    EXPECT_EQ(std::string(static_cast<const char*>(frame.data()), frame.size()), before);
    frame = zmq::message_t(); // the buffer's reference alone keeps the bytes now
    ASSERT_EQ(got->getCount(), samples.size());
    EXPECT_EQ(std::memcmp(got->getSamples(), samples.data(), samples.size() * sizeof(double)), 0);
    got->release();
}

// A buffer of doubles that says when it is released.
class TrackedBuffer final : public tovandevkit::SampleBufferBase {
public:
    // The vector is moved in and not changed afterwards, so the address from getSamples stays the
    // same for the buffer's life and can be compared with a frame's data. The description is the
    // one expectDecodesTo looks for.
    TrackedBuffer(std::vector<double> samples, bool& released)
        : samples(std::move(samples)), released(released) {
        setDescription(describedAs());
    }
    unsigned int getSampleCount() const override {
        return static_cast<unsigned int>(samples.size());
    }
    tovandevkit::ElementType getElementType() const override {
        return tovandevkit::ElementType::FLOAT64;
    }
    const void* getSamples() const override { return samples.data(); }
    // The flag is written before the delete, because the reference to it is a member and may not
    // be read once the object is gone.
    void release() override {
        released = true;
        delete this;
    }

private:
    // Private, so that release is the way to end a buffer, and one can't be placed on the stack,
    // where deleting itself would be undefined.
    ~TrackedBuffer() override = default;
    std::vector<double> samples;
    bool& released;
};

// What a data message carries decodes to the samples and description sent.
void expectDecodesTo(tovanremote::WirePayload& payload, const std::vector<double>& samples) {
    // The head is checked against the size of the samples alone; their content is not passed. The
    // entries it yields must number one before front may be called on them.
    const tovanremote::DataHead data =
        tovanremote::checkData(payload.head.data(), payload.head.size(), payload.samples.size());
    ASSERT_EQ(data.entries.size(), 1u);
    EXPECT_EQ(data.entries.front().count, samples.size());
    // The samples are shared rather than moved, so the payload is still whole when this returns
    // and the caller can go on to test when its frame ends.
    tovandevkit::SampleBufferBase* const got =
        tovanremote::decodeData(payload.head.data(), payload.head.size(),
                                tovanremote::MessageBytes::sharing(payload.samples));
    ASSERT_EQ(got->getCount(), samples.size());
    EXPECT_EQ(std::memcmp(got->getSamples(), samples.data(), samples.size() * sizeof(double)), 0);
    expectSameDescription(tovandevkit::describeSamples(got), describedAs());
    got->release();
}

// A large buffer's samples are sent where they lie, the buffer held until ZeroMQ ends the frame;
// a small one's are copied and the buffer is released at once.
TEST(RemotePayload, ALargeBufferIsSentWithoutACopyAndReleasedOnceItsFrameEnds) {
    // As doubles these are 128, 4096 and 32768 bytes of samples.
    for (const std::size_t count : {16, 512, 4096}) {
        SCOPED_TRACE(std::to_string(count) + " samples");
        std::vector<double> samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<double>(i) - 0.5;
        }
        bool released = false;
        auto* const buffer = new TrackedBuffer(samples, released);
        // Noted beforehand, because a small buffer is deleted inside payloadTaking and can't be
        // asked for its address later.
        const void* const where = buffer->getSamples();
        tovanremote::WirePayload payload =
            tovanremote::payloadTaking(buffer, *buffer, buffer->getDescription());
        // Unlike the check in checkRoundTrip, this one counts the sample bytes without a header,
        // as the header travels in a frame of its own here.
        const bool inPlace = count * sizeof(double) >= tovanremote::IN_PLACE_MINIMUM_BYTES;
        EXPECT_EQ(payload.samples.data() == where, inPlace);
        EXPECT_EQ(released, !inPlace);
        expectDecodesTo(payload, samples);
        // The decoded buffer was released inside expectDecodesTo, so this payload holds the last
        // reference to the frame. Replacing it with an empty one ends the frame, which is what
        // must release a large buffer; a small one was released earlier.
        payload = tovanremote::WirePayload();
        EXPECT_TRUE(released);
    }
}

// Samples received, passed on by a device and sent again are the very bytes received; a buffer
// of any other maker's is copied.
TEST(RemotePayload, SamplesReceivedAndPassedOnAreSharedAndOthersCopied) {
    const std::vector<double> samples(1024, 0.25);
    // Declared before the payload that holds the buffer, so it still exists when that payload is
    // destroyed at the end of the test and the release writes to it.
    bool released = false;
    auto* const sent = new TrackedBuffer(samples, released);
    tovanremote::WirePayload received =
        tovanremote::payloadTaking(sent, *sent, sent->getDescription());
    // As ZeroMQ receives it: a frame of its own memory.
    zmq::message_t frame(received.samples.data(), received.samples.size());
    tovandevkit::SampleBufferBase* const passedOn =
        tovanremote::decodeData(received.head.data(), received.head.size(),
                                std::make_unique<tovanremote::MessageBytes>(std::move(frame)));
    // payloadOf does not take the buffer over as payloadTaking does, so the test still has to
    // release passedOn itself.
    tovanremote::WirePayload again =
        tovanremote::payloadOf(*passedOn, tovandevkit::describeSamples(passedOn));
    // Equal addresses prove that nothing was copied on the way from the received frame to the one
    // sent again.
    EXPECT_EQ(again.samples.data(), passedOn->getSamples());
    passedOn->release(); // the frame sent again keeps the bytes
    expectDecodesTo(again, samples);

    // The buffer is still alive here: its 8192 bytes of samples went out in place, and the
    // received payload holds that frame until the test ends.
    tovanremote::WirePayload copied = tovanremote::payloadOf(*sent, sent->getDescription());
    EXPECT_NE(copied.samples.data(), sent->getSamples());
    expectDecodesTo(copied, samples);
}

// Encodes consecutive values starting at first, and uses first as the sample rate too, so that
// payloads mixed up in a batch differ in description as well as in samples. With 3 and 10 the
// samples are 10, 11, 12 at a rate of 10. A count of 0 gives a payload without samples.
template <typename T>
std::string payloadOf(std::size_t count, int first) {
    std::vector<T> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<T>(first + static_cast<int>(i));
    }
    auto* const buffer = new tovandevkit::SampleBuffer<T>(samples);
    buffer->setSampleRate(static_cast<double>(first));
    const std::string payload = tovanremote::encodePayload(*buffer, buffer->getDescription());
    buffer->release();
    return payload;
}

// Splits an encoded payload into the two frames of a data message: a sequence number with the
// payload's header, and the samples. The payload must be at least a header long; if it is exactly
// that, the samples frame is empty.
tovanremote::WirePayload wireOf(const std::string& payload) {
    tovanremote::WirePayload wire;
    // The 0 only fills the sequence's place: a batch numbers its buffers by what add is given, as
    // the test that starts at 7 shows.
    const std::string head =
        tovanremote::encodeSequence(0) + payload.substr(0, tovanremote::PAYLOAD_HEADER_SIZE);
    wire.head = zmq::message_t(head.data(), head.size());
    wire.samples = zmq::message_t(payload.data() + tovanremote::PAYLOAD_HEADER_SIZE,
                                  payload.size() - tovanremote::PAYLOAD_HEADER_SIZE);
    return wire;
}

// Small buffers of any element types gathered into one message come out each with its own
// samples, type and description, in order, numbered from the batch's first; each one's samples
// begin at a multiple of 8 bytes, as a reader of the layout by hand (batchBodies) expects.
TEST(RemotePayload, SmallBuffersInOneMessageKeepEachItsSamplesAndDescription) {
    // The samples take 6, 32, 20, 0 and 2 bytes. Starting each at the next multiple of 8 puts them
    // at 0, 8, 40, 64 and 64: the first and third need padding after them, and the empty one takes
    // no room.
    const std::vector<std::string> payloads{
        payloadOf<std::int16_t>(3, 10), payloadOf<double>(4, 20), payloadOf<float>(5, 30),
        payloadOf<std::int32_t>(0, 40), payloadOf<std::int16_t>(1, 50)};
    tovanremote::DataBatch batch;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const tovanremote::WirePayload wire = wireOf(payloads[i]);
        ASSERT_TRUE(batch.fits(wire));
        batch.add(wire, 7 + i);
    }
    std::vector<zmq::message_t> frames;
    // Hands over one frame of heads and one of samples and leaves the batch empty.
    batch.takeInto(frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(batch.size(), 0u);
    const std::vector<std::string> byHand = batchBodies(7, payloads);
    EXPECT_EQ(std::string(static_cast<const char*>(frames[0].data()), frames[0].size()), byHand[0]);
    EXPECT_EQ(std::string(static_cast<const char*>(frames[1].data()), frames[1].size()), byHand[1]);

    const tovanremote::DataHead data =
        tovanremote::checkData(frames[0].data(), frames[0].size(), frames[1].size());
    EXPECT_EQ(data.sequence, 7u);
    ASSERT_EQ(data.entries.size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE("buffer " + std::to_string(i));
        EXPECT_EQ(data.entries[i].offset % 8, 0u);
        // Each entry is decoded both ways a reader may do it: sharing the frame's memory, and from
        // a plain pointer to the samples.
        for (const bool shared : {false, true}) {
            tovandevkit::SampleBufferBase* const got =
                shared ? tovanremote::decodeEntry(frames[0].data(), i, data.entries[i],
                                                  tovanremote::MessageBytes::sharing(frames[1]))
                       : tovanremote::decodeEntry(frames[0].data(), i, data.entries[i],
                                                  frames[1].data());
            // Encoding the decoded buffer again and comparing it with the original payload checks
            // type, description and samples at once.
            EXPECT_EQ(tovanremote::encodePayload(*got, tovandevkit::describeSamples(got)),
                      payloads[i]);
            got->release();
        }
    }
}

TEST(RemotePayload, OnlySmallBuffersJoinABatchAndAtMostItsCount) {
    tovanremote::DataBatch batch;
    // The limit is exclusive: 512 doubles are refused, while 511, which make 4088 bytes, still
    // fit.
    EXPECT_FALSE(batch.fits(wireOf(payloadOf<double>(512, 1)))); // 4096 bytes of samples
    EXPECT_TRUE(batch.fits(wireOf(payloadOf<double>(511, 1))));
    const tovanremote::WirePayload small = wireOf(payloadOf<double>(1, 1));
    // The same payload is added over and over, with consecutive numbers, until the batch holds its
    // greatest count; one more of the same size must then be refused.
    for (std::size_t i = 0; i < tovanremote::DataBatch::MOST_BUFFERS; ++i) {
        ASSERT_TRUE(batch.fits(small));
        batch.add(small, i);
    }
    EXPECT_FALSE(batch.fits(small));
}

// A message whose head and samples do not add up is refused whole.
TEST(RemotePayload, AMessageOfBuffersThatDoNotAddUpIsRefused) {
    const std::string three = payloadOf<std::int16_t>(3, 1); // 6 bytes of samples
    const std::string four = payloadOf<double>(4, 2);
    const std::vector<std::string> good = batchBodies(0, {three, four});
    // The good samples are 6 + 2 padding + 32 = 40 bytes; without the padding they are 38, so the
    // second buffer's would begin at 6.
    const std::string unpadded = three.substr(tovanremote::PAYLOAD_HEADER_SIZE) +
                                 four.substr(tovanremote::PAYLOAD_HEADER_SIZE);
    std::string manyHeads = tovanremote::encodeSequence(0);
    // The bound is inclusive to give one head more than the maximum. Their buffers are empty, so
    // no sample bytes are missing and the count alone is at fault.
    for (std::size_t i = 0; i <= tovanremote::MAX_BATCH_BUFFERS; ++i) {
        manyHeads += payloadOf<double>(0, 1).substr(0, tovanremote::PAYLOAD_HEADER_SIZE);
    }
    const struct {
        const char* what;
        std::string head;
        std::string samples;
    } cases[] = {
        {"no description", tovanremote::encodeSequence(0), std::string()},
        {"a description cut short", good[0].substr(0, good[0].size() - 1), good[1]},
        {"samples one byte short", good[0], good[1].substr(0, good[1].size() - 1)},
        {"samples one byte long", good[0], good[1] + '\0'},
        {"samples without the padding", good[0], unpadded},
        {"more descriptions than a reader takes", manyHeads, std::string()},
    };
    // The unaltered message must pass first; otherwise the refusals below could come from
    // something other than the change each case makes.
    EXPECT_NO_THROW(tovanremote::checkData(good[0].data(), good[0].size(), good[1].size()));
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        try {
            tovanremote::checkData(bad.head.data(), bad.head.size(), bad.samples.size());
            // Reached when nothing was thrown. An exception of another type is not caught here and
            // fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:remote:badMessage");
        }
    }
}

TEST(RemotePayload, AGapMarkedOnAPayloadIsANetworkGapOfUnknownSize) {
    auto* const sent = new tovandevkit::SampleBuffer<float>(std::vector<float>(8, 1.0f));
    // Set before encoding so that the test can see that marking a gap leaves the rest of the
    // description alone.
    sent->markEndOfStream();
    std::string payload = tovanremote::encodePayload(*sent, sent->getDescription());
    sent->release();
    // The mark is written into the encoded bytes themselves, after the buffer is gone, so a gap
    // can be noted without decoding and encoding again.
    tovanremote::markNetworkGap(&payload[0], payload.size());
    tovandevkit::SampleBufferBase* const got =
        tovanremote::decodePayload(payload.data(), payload.size());
    const SampleDescription description = tovandevkit::describeSamples(got);
    EXPECT_TRUE(description.gapBefore);
    EXPECT_EQ(description.gapOrigin, GapOrigin::NETWORK);
    EXPECT_EQ(description.lostCount, SampleDescription::LOST_COUNT_UNKNOWN);
    EXPECT_TRUE(description.endOfStream);
    got->release();
}

TEST(RemotePayload, AGapMarkedOnADataHeadIsANetworkGapOfUnknownSize) {
    auto* const sent = new tovandevkit::SampleBuffer<float>(std::vector<float>(8, 1.0f));
    sent->markEndOfStream();
    tovanremote::WirePayload payload = tovanremote::payloadOf(*sent, sent->getDescription());
    sent->release();
    // The same mark for a message in two frames: it changes the head in place and takes just the
    // size of the samples, which stay untouched.
    tovanremote::markDataGap(payload.head.data(), payload.head.size(), payload.samples.size());
    tovandevkit::SampleBufferBase* const got =
        tovanremote::decodeData(payload.head.data(), payload.head.size(),
                                tovanremote::MessageBytes::sharing(payload.samples));
    const SampleDescription description = tovandevkit::describeSamples(got);
    EXPECT_TRUE(description.gapBefore);
    EXPECT_EQ(description.gapOrigin, GapOrigin::NETWORK);
    EXPECT_EQ(description.lostCount, SampleDescription::LOST_COUNT_UNKNOWN);
    EXPECT_TRUE(description.endOfStream);
    got->release();
}

} // namespace
} // namespace remotetest
