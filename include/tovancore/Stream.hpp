#pragma once

#include <tovancore/export.hpp>

#include <tovanplugin/IDataBuffer.hpp>

#include <atomic>
#include <functional>
#include <memory>

namespace tovancore {

class DataPipe;
class DataPump;
class DeviceNotices;
class PipeWaiters;

// The base of the client-facing streams: owns one pipe (the bounded queue of buffers) and at most
// one pump (the thread that moves buffers between the pipe and a polled device). The queries and
// flush may be called from any thread; the pipe's own lock serialises them. A query that asks
// the device (isDeviceDone) must not run beside Channel::term or the channel's destructor, which
// end the device: before them, or after them (it then answers without the device). The channel
// owns every stream: a client never deletes one.
//
// A pump that meets an exception (from the device's polled calls, from a buffer's getCount(), or
// from the client's dataReceived or dataSent on the pump's thread) stops moving data, and the
// stream keeps that exception. The client's next call on the stream that moves data
// (InputStream::read; OutputStream::write or flush) throws it, once, before it does anything
// else; later calls work as before. The channel stays open; Channel::close then Channel::open
// starts the pump again. Buffers still queued stay queued. When more than one run of the pump
// fails before the client has been told, the first exception is the one thrown.
//
// What the client is thrown may be kept (std::current_exception) past the channel, whose
// destruction unloads the device's module, so none of it is the module's code. An exception of
// the client's own, thrown by its dataReceived or dataSent on the pump's thread, is thrown as it
// was thrown. Any other is thrown as a copy that the library makes on the pump's thread: a
// bravok::BkException as a bravok::BkException with the same identifier and message,
// std::bad_alloc as std::bad_alloc, any other std::exception as a std::runtime_error with the
// same what(), and an exception of any other type as a std::runtime_error that says so.
//
// Waits (InputStream::waitForData, OutputStream::waitForSpace) may be called from any number of
// threads at once, also while the client's thread reads, writes or flushes. A waiting thread
// holds no lock of the library: it sleeps on a condition variable of the stream that the stream
// signals after every buffer queued by the device's side, taken out by it, or flushed (once the
// pipe's lock is given back, after the handler's dataReceived or dataSent), that the pump signals
// when it finds the device done or stops on an exception, and that Channel::close, Channel::term
// and the channel's destructor signal to end every wait (the wait then returns false). close and
// term return only once every waiting thread has left the stream, so a wait never reaches a device
// that is being closed or termed; the destructor likewise, before it frees the stream, also for
// waits that began while close or term ran. A wait must not begin once the destructor has begun:
// the client destroys a channel only when its own threads have left every call on it, except
// waits, which the destructor ends. A wait on a stream that is not open (before open, after close
// or term) never sleeps: it answers from the queue alone, without asking the device. While the
// stream's pump moves buffers one after another (or waits only for the client's side), a wait
// first looks at the queue again for a few microseconds before it sleeps, since the next buffer
// or space is then that close: the looks take no lock and end early once the pump waits for the
// device or the stream is closed. A thread that a busy machine kept from its processor through
// such looks does not look again for a tenth of a second: its waits sleep until the change.
//
// A pump that waits for the device asks it again at the device's poll interval (the shortest
// wait being 50 microseconds), and never again until Channel::close once the device says that it
// is done; the client's calls do not make it ask sooner. A pump that waits for the client goes on
// as soon as a client call has made room or brought data; before it waits for the client it looks
// again for a few microseconds, for the room or data of a client at work, once until the next
// buffer moves.
class TOVANCORE_API Stream {
public:
    // Takes ownership of both; either may be null.
    Stream(DataPipe* pipe, DataPump* pump);
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Deletes the pump first (its thread stops), then the pipe (its buffers are released).
    virtual ~Stream();

    // Releases every queued buffer; a pump waiting for space in the pipe goes on at once. The
    // output stream first throws a failure of its pump, if one is waiting to be told (see above).
    virtual void flush();

    // Counts queued.
    unsigned int getDataAvailable() const;
    // Counts that may still be written (0 once the limit is reached).
    unsigned int getSpaceAvailable() const;
    // The limit, in counts; 0 for a synchronous stream.
    unsigned int getDataLimit() const;

protected:
    friend class Channel;

    // Starts the pump, if any. Called by the channel on the client's thread.
    virtual void open();
    // Stops the pump, if any, and returns once its thread no longer runs.
    virtual void close();
    // Called by the channel once it no longer calls the device (before its term()): from then on
    // the queries answer without the device (isDeviceDone true; a synchronous stream reports no
    // data and no space, and moves nothing).
    void forgetDevice();
    bool isDeviceForgotten() const { return deviceForgotten.load(std::memory_order_acquire); }
    // Called on this stream's pump thread, by a channel destroyed from the client's handler
    // there: ends every wait (false) without waiting for the waiters to leave, since one may be
    // waiting for the pipe's lock that this thread holds; releases the buffer that the pump is
    // taking out of the pipe, if one, so that the pump hands nothing on; and asks the pump to stop.
    // The pump's run ends once the handler has returned; last then runs on the pump's thread as
    // its very last act (it destroys this stream, and may do more).
    void endOnPumpThread(std::function<void()> last);

    // Used only while a derived stream is being built: each deletes what it replaces.
    void setPipe(DataPipe* const newPipe);
    void setPump(DataPump* const newPump);
    // Asks the pump, if any, to run its next cycle at once: the stream side has changed.
    void wakePump() {
        if (pump) {
            wakePumpNow();
        }
    }
    // Whether the calling thread is this stream's pump thread (false when it has no pump).
    bool isPumpThread() const;
    // Throws, once, the exception that ended a run of the pump, if one did and has not been
    // thrown yet.
    void rethrowPumpFailure() {
        if (pump) {
            rethrowPumpFailureNow();
        }
    }
    // What a wait needs: whether a pump moves this stream's data, whether it will move no more,
    // and the stream's waiters.
    bool hasPump() const { return static_cast<bool>(pump); }
    // Whether the pump will move nothing more until the channel is closed and opened again: it
    // stopped on an exception (taken by a client's call or not), one still waits to be thrown, or
    // it has found the device done.
    bool pumpMovesNoMore() const;
    PipeWaiters& getWaiters() const { return *waiters; }
    // The pipe itself, for the derived streams' own paths through it.
    DataPipe& getPipe() const { return *pipe; }
    // Where a derived stream tells a device that asked for stream notices of the client's
    // changes, once the pipe's lock is given back: set once by the channel, before the stream is
    // used; without it nothing is sent.
    void setDeviceNotices(DeviceNotices* notices) { deviceNotices = notices; }
    // Inline, so that a stream without a pump or notices pays one test on its hot paths.
    void noticeOutputWritten() const {
        if (deviceNotices != nullptr) {
            sendOutputWritten();
        }
    }
    void noticeInputSpaceFreed() const {
        if (deviceNotices != nullptr) {
            sendInputSpaceFreed();
        }
    }

private:
    bool isOpen() const { return opened; }
    // The out-of-line halves of the inline calls above, once a pump or notices are known there.
    void wakePumpNow();
    void rethrowPumpFailureNow();
    void sendOutputWritten() const;
    void sendInputSpaceFreed() const;

    bool opened;
    // Declared first, so that it ends last: the pipe and the pump signal it until they end.
    std::unique_ptr<PipeWaiters> waiters;
    std::unique_ptr<DataPipe> pipe;
    std::unique_ptr<DataPump> pump;
    DeviceNotices* deviceNotices = nullptr; // the channel's, which outlives its streams
    std::atomic<bool> deviceForgotten{false};
};

} // namespace tovancore
