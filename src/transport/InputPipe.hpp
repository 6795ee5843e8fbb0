#pragma once

#include "transport/DataPipe.hpp"

#include <tovancore/Channel.hpp>

namespace tovancore {

// The queue of an asynchronous input stream: tells the client dataReceived(total) after every
// buffer queued, on the writer's thread and under the pipe's lock.
class InputPipe : public DataPipe, public DataPipe::IEventHandler {
public:
    InputPipe(unsigned int limit, Channel::IEventHandler& handler);
    ~InputPipe() override;

private:
    void dataWritten(unsigned int total) override;
    void dataRead(unsigned int total) override;
    void dataFlushed(unsigned int total) override;

    Channel::IEventHandler& clientHandler;
};

} // namespace tovancore
