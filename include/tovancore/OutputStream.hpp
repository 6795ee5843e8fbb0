#pragma once

#include <tovancore/Channel.hpp>
#include <tovancore/Stream.hpp>
#include <tovancore/export.hpp>

#include <tovanplugin/channel/IDataSource.hpp>
#include <tovanplugin/device/IDataSink.hpp>

#include <vector>

namespace tovancore {

class Converter;

// Carries data from the client to the device. The client puts data in with write(); the device
// (or the output pump, for a polled device) takes buffers out through the
// tovanplugin::channel::IDataSource side. With a limit of 0 the stream is synchronous: each
// write() hands at most one buffer straight to the device's polled output.
//
// A buffer that the device's polled write refuses or throws on has not been taken by the device:
// the library releases it, exactly once (its data is not sent). A buffer whose dataSent
// notification throws on the pump's thread has left the queue and is released too. Every other
// buffer stays queued when the pump stops on an exception.
class TOVANCORE_API OutputStream : public Stream, public tovanplugin::channel::IDataSource {
public:
    // Converts and queues data element after element until the vector ends or a buffer is
    // refused (that buffer is released); at most one element when synchronous. Returns the counts
    // accepted. data stays the client's. Throws BkException "tovan:write:couldNotConvert" when
    // the converter returns null; what was queued before stays queued. When the output pump
    // stopped on an exception since the last write or flush, write throws that exception first,
    // unchanged, and converts nothing (see Stream). Client's thread.
    unsigned int write(const std::vector<void*>& data);
    // Throws a failure of the output pump first, as write does, and then releases nothing; the
    // next flush releases every queued buffer. Channel::term flushes, so a failure not told yet
    // leaves term with that exception, the device not yet termed (term again, or the channel's
    // destructor, finishes it).
    void flush() override;
    // Waits until at least count counts may be written and returns true; returns true as well as
    // soon as the device takes no more (a polled device has said that it is done; a device that
    // pulls has said that it is done), or once the output pump has stopped on an exception, which
    // the next write() or flush() then throws (until the channel is closed and opened again, also
    // once another thread's call has thrown it). Returns false when timeoutSeconds (monotonic
    // clock) have passed first, or when Channel::close, Channel::term or the channel's destructor
    // ends the wait. A negative timeout waits without end; 0 looks once. A count above the limit is
    // taken as the limit (true once the queue is empty), 0 is true at once. On a stream that is
    // not open the wait answers from the queue at once.
    //
    // A pumped stream's wait sleeps until the pipe or the pump signals it. A device that pulls
    // says nothing when it becomes done, so that wait also asks isDeviceDone() ten times a second.
    // A synchronous stream has no queue: the wait is true once the device's polled output has
    // space, and asks it at the device's poll interval (at least 50 microseconds); like write(), it
    // is then for the client's thread only. Any thread otherwise, any number at once (see Stream);
    // never from the handler. Throws what the device's isDeviceDone() throws.
    bool waitForSpace(unsigned int count, double timeoutSeconds);
    // The device's answer: will it take no more output?
    bool isDeviceDone() const;
    // The converter's count dimension from the client.
    unsigned int getCountDimension() const;

private:
    friend class Channel;

    // Throws BkException "tovan:outputstream:synchronousOutputNotPossible" when limit is 0 and
    // the device offers no polled output.
    OutputStream(tovanplugin::device::IDataSink& sink, Converter& converter,
                 Channel::IEventHandler& handler, unsigned int limit);
    ~OutputStream() override;

    // The device's side; any thread.
    bool isDataAvailable() const override;
    tovanplugin::IDataBuffer* read() override;

    tovanplugin::IDataBuffer* convert(const void* datum);
    static unsigned int countOf(tovanplugin::IDataBuffer* buffer);

    tovanplugin::device::IDataSink& deviceSink;
    Converter& converter;
};

} // namespace tovancore
