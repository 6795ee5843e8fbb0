#pragma once

#include "transport/DataPipe.hpp"

#include <tovancore/Channel.hpp>

namespace tovancore {

// The queue of an asynchronous output stream: tells the client dataSent(total) after every
// buffer taken out, on the taker's thread and under the pipe's lock.
class OutputPipe : public DataPipe, public DataPipe::IEventHandler {
public:
    OutputPipe(unsigned int limit, Channel::IEventHandler& handler);
    ~OutputPipe() override;

private:
    void dataWritten(unsigned int total) override;
    void dataRead(unsigned int total) override;
    void dataFlushed(unsigned int total) override;

    Channel::IEventHandler& clientHandler;
};

} // namespace tovancore
