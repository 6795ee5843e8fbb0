#pragma once

#include <tovancore/Channel.hpp>
#include <tovancore/Stream.hpp>
#include <tovancore/export.hpp>

#include <tovanplugin/channel/IDataSink.hpp>
#include <tovanplugin/device/IDataSource.hpp>

#include <vector>

namespace tovancore {

class Converter;

// Carries data from the device to the client. The device (or the input pump, for a polled
// device) puts buffers in through the tovanplugin::channel::IDataSink side; the client takes them
// out, converted, with read(). With a limit of 0 the stream is synchronous: each read() takes at
// most one buffer straight from the device's polled input.
class TOVANCORE_API InputStream : public Stream, public tovanplugin::channel::IDataSink {
public:
    // Clears data, then takes whole buffers until at least count counts are taken or none is left
    // (at most one when synchronous), and converts each into client data, in the order taken.
    // countRead is the sum of the counts taken. Every buffer taken is released once converted.
    // Throws BkException "tovan:read:couldNotConvert" when the converter returns null; every
    // buffer taken and not yet converted is then released. When the input pump stopped on an
    // exception since the last read, read throws that exception first, unchanged, with data and
    // countRead untouched and nothing taken (see Stream). Client's thread.
    void read(unsigned int count, std::vector<void*>& data, unsigned int& countRead);
    // Waits until at least count counts are queued and returns true; returns true as well as soon
    // as no more will come (a polled device has said that it is done and the pump holds nothing
    // of it; a device that pushes has said that it is done), or once the input pump has stopped
    // on an exception, which the next read() then throws (until the channel is closed and opened
    // again, also once another thread's read() has thrown it). Returns false when timeoutSeconds
    // (monotonic clock) have passed first, or when Channel::close, Channel::term or the
    // channel's destructor ends the wait. A negative timeout waits without end; 0 looks once. A
    // count above the limit is taken as the limit (true once the queue is full), 0 is true at
    // once. On a stream that is not open the wait answers from the queue at once.
    //
    // A pumped stream's wait sleeps until the pipe or the pump signals it. A device that pushes
    // says nothing when it becomes done, so that wait also asks isDeviceDone() ten times a second.
    // A synchronous stream has no queue: the wait is true once the device's polled input has
    // data, and asks it at the device's poll interval (at least 50 microseconds); like read(), it
    // is then for the client's thread only. Any thread otherwise, any number at once (see Stream);
    // never from the handler. Throws what the device's isDeviceDone() throws.
    bool waitForData(unsigned int count, double timeoutSeconds);
    // Releases every queued buffer, as Stream::flush does.
    void flush() override;
    // The device's answer: will it deliver no more input?
    bool isDeviceDone() const;
    // The converter's count dimension towards the client.
    unsigned int getCountDimension() const;

private:
    friend class Channel;

    // Throws BkException "tovan:inputstream:synchronousInputNotPossible" when limit is 0 and the
    // device offers no polled input.
    InputStream(tovanplugin::device::IDataSource& source, Converter& converter,
                Channel::IEventHandler& handler, unsigned int limit);
    ~InputStream() override;

    // The device's side; any thread.
    bool isSpaceAvailable() const override;
    bool write(tovanplugin::IDataBuffer* const buffer) override;

    class TakenBuffers; // the buffers one read() has taken, in order

    void takeBuffers(unsigned int count, TakenBuffers& taken, unsigned int& countRead);
    tovanplugin::IDataBuffer* takeBuffer();
    void* convert(const tovanplugin::IDataBuffer* buffer);

    tovanplugin::device::IDataSource& deviceSource;
    Converter& converter;
};

} // namespace tovancore
