#pragma once

#include <tovanplugin/device/IDevice.hpp>

// Stream notices: an optional extension through which a device that pushes its input and pulls
// its output from a thread of its own (no polled sides) learns when the client's side of a stream
// has changed, so that its thread may sleep until then instead of polling the channel.
//
// The exchange. A device module that offers notices exports, beside "createDevice",
//
//     extern "C" TOVANPLUGIN_EXPORT tovanplugin::device::IStreamNotices*
//     getStreamNotices(tovanplugin::device::IDevice* device, unsigned int version);
//
// Right after "createDevice" has made a device (and before it asks for the device's data source
// and sink), the channel looks the function up; a module without it offers no notices, and the
// channel then behaves as it always has. Otherwise it calls the function once, on the client's
// thread, with the device that this module's "createDevice" has just made for it (the module's
// own object: the module may cast it back to its own class) and a version, and uses the answer:
// an interface of exactly that version, or null for a version that the device does not offer (or
// for a device that wants no notices). A library that knows several versions asks for its
// highest first and then for each lower one down to 1, and uses the first interface it is given;
// this library knows version STREAM_NOTICES_VERSION only. What the function throws leaves the
// channel's constructor, the device termed first.
//
// A later version adds operations in an interface derived from the previous version's, so that
// its slots come after the ones below: a device that offers version N may answer every lower
// version with the same object.
namespace tovanplugin::device {

// The version of IStreamNotices that these headers declare.
constexpr unsigned int STREAM_NOTICES_VERSION = 1;

// Version 1. The object stays the device's: the library neither deletes nor releases it, and
// calls it only until the channel's term() begins (from then on, and in the channel's destructor,
// no notice is sent, and term() waits until a notice that is running on another thread has
// returned). Notices are sent between the channel's construction and term(), whether the device
// is open or closed, for whatever the client does through the streams:
//
// - outputWritten: after each OutputStream::write that queued at least one buffer (also when the
//   write then stopped on an exception), once a call;
// - inputSpaceFreed: after each InputStream::read that took at least one buffer out of the queue
//   (also when its conversion then failed) or failed while taking one, once a call and before
//   the client's data is converted; and after each InputStream::flush, whether or not the queue
//   held anything.
//
// Nothing the device itself does through channel::IDataSink or channel::IDataSource sends a
// notice. A notice is a hint that the device may find work now; the queue may already be full or
// empty again when the device looks.
//
// Threads and locks. A notice runs on the thread of the client's call, after the stream's lock
// has been given back: no lock of the library is held, but the client may hold locks of its own,
// and several notices may run at once on different client threads. It also runs on whichever
// thread the client's handler (dataReceived, dataSent) reads or writes from: a pump thread, or
// the device's own thread inside its own call into the channel. So a notice must return
// promptly and must:
// - call nothing of the library: not the channel (IControl) nor its data sink or source;
// - take no lock that the device holds while it calls into the channel, and wait for nothing
//   that such a call must finish first.
// Setting a flag and signalling the device's thread (a condition variable, an event) is what a
// notice is for.
//
// A notice should not throw. When one does, the library drops the exception: the client's call
// that sent it has done its work (no buffer is lost, no result changed) and returns as it would
// have; later notices are still sent.
class IStreamNotices {
public:
    // The client has queued output: the channel's data source may have data.
    virtual void outputWritten() = 0;
    // The client has taken input or flushed the input stream: the channel's data sink may have
    // space.
    virtual void inputSpaceFreed() = 0;
    virtual ~IStreamNotices() = default;
};

} // namespace tovanplugin::device

namespace tovanplugin {

// "getStreamNotices": the device's notices of the given version, or null (see above). device is
// the device that the module's "createDevice" made for the calling channel.
using GetStreamNoticesFcn = device::IStreamNotices* (*)(device::IDevice* device,
                                                        unsigned int version);

} // namespace tovanplugin
