#pragma once

namespace tovanplugin {

// A block of samples made by a plug-in: by a device for input, by a converter for output.
// Exactly one owner at a time; the owner that cannot pass it on ends it with release().
class IDataBuffer {
public:
    // The samples held. Must not change while the buffer is queued: the library asks for it
    // once when the buffer enters a queue and once when it leaves.
    virtual unsigned int getCount() const = 0;
    // Ends the buffer. Called exactly once, on whichever thread ends it.
    virtual void release() = 0;
    virtual ~IDataBuffer() = default;
};

} // namespace tovanplugin
