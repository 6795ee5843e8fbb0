#pragma once

#include "EventBatch.hpp"
#include "framing/BufferFacts.hpp"
#include "framing/Decoder.hpp"
#include "framing/Encoder.hpp"
#include "stream/ArrivalTimes.hpp"
#include "stream/ByteLink.hpp"
#include "stream/LinkMaker.hpp"
#include "stream/StreamSettings.hpp"

#include <tovanplugin/IDataBuffer.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovansamples::stream {

// The heart of a byte-stream device (TCP, serial): the link, the framing both ways, the retries
// and the counters, shared by the input side (input pump's thread, or the client's for a
// synchronous stream), the output side (output pump's thread) and the device (client's thread,
// while no pump runs). One lock guards all of it; no call waits for the link. What a call has
// to tell the host is added to its EventBatch, which the caller sends once the lock is free.
//
// Messages (area as given, e.g. "tovan:tcp"): info ":connected", ":closedByPeer", ":retrying",
// ":done" (no further link: the device is done), ":unterminatedLine"; warning ":malformedLine"
// (skipped lines, counted), ":partialSample" (an incomplete frame dropped at the end of a link),
// ":outputLost" (bytes not sent when a link ended), ":unreadBuffer" (not a devkit buffer),
// ":leftAtClose" (what was received but not read, or written but not sent, at close),
// ":peerTurnedAway" (a peer that connected while another was linked, reset); error
// ":couldNotConnect", ":connectionLost".
//
// Each input buffer's first sample is timed when its bytes arrived (the receive that brought
// them), or, with SampleRate set, by the rate from the link's first sample. The newest buffer is
// held back for up to EndOfStreamWait while its link stands, so that when the link ends in that
// time (a peer that sends and closes) it is the last buffer and is marked the end of the stream.
// Raw samples are received straight into the buffers handed out; whole frames in a buffer that is
// not yet full wait for more up to the same EndOfStreamWait from the arrival of their first byte,
// and then go out in a buffer of their own, which is not held back again.
class StreamSession {
public:
    using Clock = std::chrono::steady_clock;

    struct Totals {
        unsigned long long samplesReceived = 0; // handed out in input buffers
        unsigned long long samplesSent = 0;     // taken from output buffers and put on the wire
        unsigned long long malformedLines = 0;
        unsigned long long droppedBytes = 0; // of incomplete frames, output lost, left at close
    };

    explicit StreamSession(std::string area);

    // Starts a session over links from maker, which the session holds until end().
    void begin(const StreamSettings& settings, std::unique_ptr<LinkMaker> maker);
    // Ends the link and the maker; reports what was left unread or unsent.
    Totals end(EventBatch& events);
    // end(), then the totals as property events (SamplesReceived, SamplesSent, MalformedLines,
    // DroppedBytes) and the message "<area>:closed".
    void finish(EventBatch& events);

    // The input side's is the library's shortest pause: isDataAvailable waits itself.
    double inputPollInterval();
    double outputPollInterval();

    bool isInputDone();
    // Reads while bytes are there, and waits on the link (with the lock let go) while there are
    // none, until a buffer can be handed out or the poll interval is over: data is taken as soon
    // as it arrives, whenever it arrives.
    bool isDataAvailable(EventBatch& events);
    tovanplugin::IDataBuffer* read(EventBatch& events);

    bool isOutputDone();
    bool isSpaceAvailable(EventBatch& events);
    bool write(tovanplugin::IDataBuffer* buffer, EventBatch& events);

private:
    enum class State { IDLE, MAKING, LINKED, WAITING, ENDED };

    // Decoded samples waiting to be handed out, with what their buffer will say about them.
    struct ReadyBlock {
        framing::SampleBlock samples;
        framing::BufferFacts facts;
        Clock::time_point madeAt;
    };

    // Samples just decoded; a gap before them when a link was lost first.
    void makeReady(framing::SampleBlock block, Clock::time_point madeAt);
    Clock::time_point timeOfFirstSample(std::size_t frames);

    bool pollInput(EventBatch& events, Clock::time_point deadline);
    bool canHandOut() const;
    void cutWaiting();
    // When the first byte held in the decoder arrived.
    Clock::time_point waitingSince() const;
    void advance(EventBatch& events);
    void turnAwayOthers(EventBatch& events);
    void linked(std::unique_ptr<ByteLink> newLink, EventBatch& events);
    void lose(const char* type, const char* condition, const std::string& text, EventBatch& events);
    bool receiveInput(EventBatch& events);
    void decodeStaged();
    void decodeToEnd();
    void reportDecoding(EventBatch& events);
    void flushOutput(EventBatch& events);
    void message(EventBatch& events, const char* type, const char* condition,
                 const std::string& text) const;

    const std::string area;
    std::mutex mutex;
    StreamSettings settings;
    std::unique_ptr<LinkMaker> maker;
    std::shared_ptr<ByteLink> link; // shared with an input side waiting on it
    State state = State::IDLE;
    unsigned long long retriesLeft = 0; // given back by a link that lasted
    Clock::time_point linkedAt;
    double retryDelay = 0.0;
    Clock::time_point retryAt;

    tovandevkit::ElementType sampleType = tovandevkit::ElementType::FLOAT32; // of the input
    std::unique_ptr<framing::Decoder> decoder;
    framing::DecodeReport decodeReport;
    std::deque<ReadyBlock> ready;
    ArrivalTimes arrivals;         // of the bytes held in the decoder
    bool rateClockRunning = false; // with a sample rate: the link's first sample is timed
    Clock::time_point rateOrigin;  // when it arrived
    unsigned long long framesSinceOrigin = 0;
    bool gapPending = false;
    // The reader polled again after the last buffer of the last link: only then is the input
    // done, so a host that sees it done and its stream empty has had every sample.
    bool readerCameBack = false;

    std::unique_ptr<framing::Encoder> encoder;
    std::vector<unsigned char> pending; // encoded output not yet sent
    std::size_t pendingSent = 0;
    unsigned long long pendingSamples = 0;

    Totals totals;
};

} // namespace tovansamples::stream
