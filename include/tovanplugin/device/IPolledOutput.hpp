#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovanplugin::device {

// Output that the library polls: on the output pump's thread for an asynchronous stream, on the
// client's thread for a synchronous one.
//
// The library guarantees:
// - one thread at a time calls these operations; that thread is not the client's while a pump
//   runs, and the input side's operations may run at the same time on another thread;
// - write is given a buffer of the library's, never null;
// - ask again at getPollInterval() while it waits for data or space (at least 50 us: a shorter
//   interval means 50 us; on Linux kept to within a twentieth of the interval and never more
//   than 50 us late, the lateness any thread's timers have there by default, so that the
//   system can end the waits of many pumps due at about the same time together; elsewhere as
//   closely as the system's timer allows), and not at all once isDeviceDone() is true, until the
//   channel is closed: the client's calls never make it ask sooner; after a yes that came to
//   nothing (data available, then a null read; space available, then a refused write) it also waits
//   the poll interval.
// The device must:
// - return from every call promptly, without waiting for space: close and term wait for the
//   pump's call in progress, and in a synchronous stream the client's own write waits;
// - on true, own the buffer and end it with exactly one release(), from any of its threads; on
//   false, leave the buffer untouched (it stays the library's, which releases it);
// - not throw once it has taken the buffer: a write that throws has not taken it either, and the
//   library releases it, once, and passes the exception on (end a taken buffer with
//   tovandevkit::DataBufferDeleter, which drops what release() throws);
// - guard with a lock of its own whatever these calls share with the device's other threads.
// An exception thrown on a pump's thread ends that direction's pumping until the channel is
// closed and opened again; the library keeps it and throws it, once and unchanged, from the
// client's next read (input) or write or flush (output). In a synchronous stream it passes out
// of the client's call.
class IPolledOutput {
public:
    // Seconds between polls while no space is available.
    virtual double getPollInterval() = 0;
    virtual bool isSpaceAvailable() = 0;
    // True: the device has taken the buffer. False: the buffer stays the caller's.
    virtual bool write(IDataBuffer* buffer) = 0;
    virtual ~IPolledOutput() = default;
};

} // namespace tovanplugin::device
