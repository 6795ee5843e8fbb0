#include "transport/OutputPipe.hpp"

namespace tovancore {

OutputPipe::OutputPipe(unsigned int limit, Channel::IEventHandler& handler)
    : DataPipe(limit, this), clientHandler(handler) {}

OutputPipe::~OutputPipe() = default;

void OutputPipe::dataWritten(unsigned int) {}
void OutputPipe::dataRead(unsigned int total) { clientHandler.dataSent(total); }
void OutputPipe::dataFlushed(unsigned int) {}

} // namespace tovancore
