#pragma once

#include "RemoteSettings.hpp"

#include <tovandevkit/SampleBuffer.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanremote/Frames.hpp>
#include <tovanremote/WakeSignal.hpp>
#include <tovanremote/WireCodec.hpp>

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovansamples {

// The connection of one remote device to its server: a DEALER socket that the link's own thread
// owns from init to term. The client's thread hands each request (HELLO, INIT, OPEN, CLOSE,
// TERM) to that thread and waits for the answer at most its timeout. The link's thread sends
// and receives everything else: device events become events of the channel; data travels
// against credit both ways between OPENED and CLOSE (input into the channel's data sink, output
// out of its data source), and heartbeats. With stream notices (notified), the link's thread
// takes the output itself from the channel's data source and sleeps until a notice, a message
// or a request wakes it; without them, the output pump hands it each buffer (takeOutput) and
// the thread looks again for input space every millisecond. Silence for three heartbeats, a request
// unanswered in its time, or the server's "unknown session" fail the link: one error message event
// "tovan:remote:connectionLost" (or "requestTimedOut"), both directions done, and every later
// request answered at once. Whatever the server sends, the link holds at most its credit of input
// buffers and MaxMemory bytes of them (and takes no message larger): input beyond credit, past
// the bytes, or a second time (a sequence number already seen) is dropped and said by an event.
class RemoteLink {
public:
    using Seconds = std::chrono::duration<double>;

    // Connects (ZeroMQ connects in the background) and starts the thread. Throws
    // bravok::BkException "tovan:remote:badKeyFile" for an unreadable key, or
    // "tovan:remote:badUrl" for an endpoint ZeroMQ refuses.
    // notified: the device is told of the client's writes and reads (outputWritten and
    // inputSpaceFreed reach noticeOutput and noticeInputSpace), and its output is pushed by the
    // link's thread.
    RemoteLink(const RemoteSettings& settings, tovanplugin::channel::IControl& control,
               bool notified);
    RemoteLink(const RemoteLink&) = delete;
    RemoteLink& operator=(const RemoteLink&) = delete;
    // Stops the thread; releases every buffer it still holds.
    ~RemoteLink();

    // Each throws bravok::BkException: the server's refusal with its identifier, or
    // "tovan:remote:couldNotConnect", "tovan:remote:requestTimedOut" or
    // "tovan:remote:connectionLost".
    tovanremote::Welcome hello();
    std::vector<tovanremote::Property> init(const std::vector<tovanremote::Property>& options);
    // source: the channel's data source, which the link's thread reads from then on, or null
    // when the output pump hands the output over (takeOutput).
    void open(const std::vector<tovanremote::Property>& options,
              tovanplugin::channel::IDataSink* sink, tovanplugin::channel::IDataSource* source);
    // Never throw: a failure is an event. Once close has returned, the thread no longer touches
    // the streams.
    void close();
    void term();

    // The polled output, on the output pump's thread between open and close: space while the
    // server has granted credit; an output buffer taken is encoded there and sent by the link's
    // thread. takeOutput is false, leaving the buffer the caller's, when there is no space.
    bool hasOutputSpace();
    // How long the pump waits before it asks again for space: 0.1 ms while credit comes back
    // quickly (some came in the last 10 ms), so the window is used again at once, and 1 ms
    // otherwise, so that a slow remote device does not keep the pump busy.
    Seconds outputPollInterval();
    bool takeOutput(tovanplugin::IDataBuffer* buffer);

    // Stream notices, on any client thread (or the link's own, inside its calls into the
    // channel): each wakes the link's thread when it sleeps, the one of input space only while
    // input waits for space. They take only the lock of the wake-up, which the link's thread
    // never holds while it calls into the channel.
    void noticeOutput();
    void noticeInputSpace();

    bool isInputDone() const { return inputDone.load(); }
    bool isOutputDone() const { return outputDone.load(); }

private:
    using Frames = std::vector<zmq::message_t>;
    using Clock = std::chrono::steady_clock;

    // The one request in flight, shared by the client's thread and the link's under lock.
    struct Request {
        tovanremote::MessageType type = tovanremote::MessageType::HELLO;
        tovanremote::MessageType reply = tovanremote::MessageType::WELCOME;
        std::string body;
        bool sent = false;
        bool answered = false;
        bool refused = false;
        std::string answer;
        tovanremote::Refusal refusal;
    };

    std::string ask(tovanremote::MessageType type, std::string body, tovanremote::MessageType reply,
                    Seconds timeout, const char* timeoutIdentifier);
    void wake();

    // The link's thread.
    void run();
    Seconds pollTime() const;
    void sendRequest();
    void answer(tovanremote::MessageType type, const std::string& body, std::uint64_t session);
    void receiveAll();
    void handle(Frames& frames);
    void handleRefusal(const tovanremote::Refusal& refusal, std::uint64_t from);
    void handleData(Frames& frames);
    void takeInput(const tovanremote::DataHead& data, std::size_t index, Frames& frames);
    void dropDuplicate(std::uint64_t sequence);
    void dropOverMemory(std::uint32_t count, std::size_t bytes);
    void sendEvent(const tovanremote::Event& event);
    void deliverInput();
    void sendOutput();
    bool gatherOutput();
    std::size_t dropUnsentOutput();
    bool nextPayload(tovanremote::WirePayload& payload);
    bool readOutput(tovanremote::WirePayload& payload);
    bool encodeOutput(tovanplugin::IDataBuffer* buffer, tovanremote::WirePayload& payload);
    void grantCredit(bool force);
    bool send(tovanremote::MessageType type, const std::string& body);
    bool sendFrames(tovanremote::MessageType type, Frames& body);
    void keepAlive();
    void fail(const char* identifier, const std::string& text);
    bool hasFailed();
    void discardInput(const char* why);
    void warn(const char* identifier, const std::string& text);

    const RemoteSettings settings;
    tovanplugin::channel::IControl& control;
    const bool notified;
    const Seconds heartbeat;
    zmq::context_t context;
    zmq::socket_t dealer;
    tovanremote::WakeSignal wakeSignal; // the link's thread's, which any thread may wake

    std::mutex lock;
    std::condition_variable answered;
    Request* request = nullptr;
    bool failed = false;
    bool stopping = false;

    // The channel's streams while the device is open: set by the client's thread after OPENED,
    // cleared by close and term; the link's thread holds streamLock while it uses them, so once
    // close has cleared them no thread of the link touches the streams.
    std::mutex streamLock;
    tovanplugin::channel::IDataSink* sink = nullptr;
    tovanplugin::channel::IDataSource* source = nullptr;

    // Input has arrived that the stream has not taken: set before the link's thread asks for
    // space, so that a read which frees space after that question finds it set.
    std::atomic<bool> inputWaiting{false};

    // The output on its way, shared by the output pump's thread (when there is one) and the
    // link's: the credit left, whether output may be taken (from OPENED to the sending of CLOSE),
    // and the payloads the pump took and the link has not yet sent, each encoded into the frames
    // that carry it (a large buffer's samples read where they lie, the buffer held by its frame).
    std::mutex outputLock;
    std::int64_t outputCredit = 0;
    bool outputOpen = false;
    std::deque<tovanremote::WirePayload> outbox;
    Clock::time_point lastCredit = Clock::time_point();

    std::atomic<bool> inputDone{false};
    std::atomic<bool> outputDone{false};

    // The link's thread only.
    std::uint64_t session = 0;
    bool welcomed = false;
    bool sessionOpen = false; // from OPENED to the sending of CLOSE
    bool serverInputDone = false;
    std::deque<tovandevkit::SampleBufferBase*> arrived;
    std::deque<std::size_t> arrivedSizes; // the payload bytes of each of arrived
    std::size_t arrivedBytes = 0;
    std::int64_t inputCreditLeft = 0; // buffers the server may still send
    unsigned long long duplicates = 0;
    bool duplicateSaid = false;               // since the last buffer in order
    bool overMemorySaid = false;              // since the last buffer taken
    unsigned long long samplesOverMemory = 0; // dropped, marked on the next buffer kept
    bool networkGapPending = false;           // a buffer dropped for memory followed a gap
    Frames unsentOutput;                      // a DATA message the socket could not take yet
    std::size_t unsentBuffers = 0;            // the buffers it carries
    tovanremote::DataBatch outputBatch;       // small output gathered for one message
    std::unique_ptr<tovanremote::WirePayload> deferredOutput; // taken, for the next message
    bool requestUnsent = false;
    std::uint64_t inputSequence = 0;
    std::uint64_t outputSequence = 0;
    std::uint32_t creditOwed = 0;
    // Input came in the link's last turn: credit owed waits to be gathered only while it does,
    // for a server that holds fewer buffers than a gathering sends no more until it is credited.
    bool inputThisTurn = false;
    unsigned long long refusedSinceDelivery = 0;
    Clock::time_point lastHeard = Clock::now();
    Clock::time_point lastSent = Clock::now();

    std::thread thread;
};

} // namespace tovansamples
