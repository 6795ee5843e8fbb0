#pragma once

#include <tovancore/export.hpp>

#include <tovanplugin/IDataBuffer.hpp>

#include <memory>

namespace tovancore {

class DataPipe;
class DataPump;

// The base of the client-facing streams: owns one pipe (the bounded queue of buffers) and at most
// one pump (the thread that moves buffers between the pipe and a polled device). The queries and
// flush may be called from any thread; the pipe's own lock serialises them. The channel owns
// every stream: a client never deletes one.
class TOVANCORE_API Stream {
public:
    // Takes ownership of both; either may be null.
    Stream(DataPipe* pipe, DataPump* pump);
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Deletes the pump first (its thread stops), then the pipe (its buffers are released).
    virtual ~Stream();

    // Releases every queued buffer; a pump waiting for space in the pipe goes on at once.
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

    bool readBuffer(tovanplugin::IDataBuffer*& buffer);
    bool writeBuffer(tovanplugin::IDataBuffer* buffer);
    // Used only while a derived stream is being built: each deletes what it replaces.
    void setPipe(DataPipe* const newPipe);
    void setPump(DataPump* const newPump);
    // Asks the pump, if any, to run its next cycle at once: the stream side has changed.
    void wakePump();
    // Whether the calling thread is this stream's pump thread (false when it has no pump).
    bool isPumpThread() const;

private:
    bool isOpen() const { return opened; }

    bool opened;
    std::unique_ptr<DataPipe> pipe;
    std::unique_ptr<DataPump> pump;
};

} // namespace tovancore
