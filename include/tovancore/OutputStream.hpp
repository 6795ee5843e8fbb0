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
