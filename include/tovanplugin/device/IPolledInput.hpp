#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovanplugin::device {

// Input that the library polls: on the input pump's thread for an asynchronous stream, on the
// client's thread for a synchronous one.
//
// The library guarantees:
// - one thread at a time calls these operations; that thread is not the client's while a pump
//   runs, and the output side's operations may run at the same time on another thread;
// - a buffer handed out by read belongs to the library from then on; the library ends it with
//   exactly one release(), on any thread, at the latest when the channel's term flushes the
//   input stream, before the device's term();
// - ask again at getPollInterval() while it waits for data or space (at least 50 us: a shorter
//   interval means 50 us; on Linux kept to within a twentieth of the interval and never more
//   than 50 us late, the lateness any thread's timers have there by default, so that the
//   system can end the waits of many pumps due at about the same time together; elsewhere as
//   closely as the system's timer allows), and not at all once isDeviceDone() is true, until the
//   channel is closed: the client's calls never make it ask sooner; after a yes that came to
//   nothing (data available, then a null read; space available, then a refused write) it also waits
//   the poll interval.
// The device must:
// - return from every call promptly, without waiting for data: close and term wait for the
//   pump's call in progress, and in a synchronous stream the client's own read waits;
// - hand out a non-null buffer only when isDataAvailable said yes, and keep each buffer's
//   getCount() unchanged for as long as the library holds it;
// - guard with a lock of its own whatever these calls share with the device's other threads.
// An exception thrown on a pump's thread ends that direction's pumping until the channel is
// closed and opened again; the library keeps it and throws it, once and unchanged, from the
// client's next read (input) or write or flush (output). In a synchronous stream it passes out
// of the client's call.
class IPolledInput {
public:
    // Seconds between polls while no data is available.
    virtual double getPollInterval() = 0;
    virtual bool isDataAvailable() = 0;
    // The next buffer, which then belongs to the caller, or null.
    virtual IDataBuffer* read() = 0;
    virtual ~IPolledInput() = default;
};

} // namespace tovanplugin::device
