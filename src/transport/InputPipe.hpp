#pragma once

#include "transport/DataPipe.hpp"
#include "transport/PipeWaiters.hpp"

#include <tovancore/Channel.hpp>

namespace tovancore {

// The queue of an asynchronous input stream: tells the client dataReceived(total) after every
// buffer queued, on the writer's thread and under the pipe's lock.
class InputPipe : public DataPipe, public DataPipe::IEventHandler {
public:
    // waiters are told of every change, before the client's handler.
    InputPipe(unsigned int limit, Channel::IEventHandler& handler, PipeWaiters& waiters);
    ~InputPipe() override;

private:
    void dataWritten(unsigned int total) override;
    void dataRead(unsigned int total) override;
    void dataFlushed(unsigned int total) override;

    Channel::IEventHandler& clientHandler;
    PipeWaiters& waiters;
};

} // namespace tovancore
