#include "transport/OutputPipe.hpp"

namespace tovancore {

OutputPipe::OutputPipe(unsigned int limit, Channel::IEventHandler& handler, PipeWaiters& waiters)
    : DataPipe(limit, this), clientHandler(handler), waiters(waiters) {}

OutputPipe::~OutputPipe() = default;

void OutputPipe::dataWritten(unsigned int) { waiters.notifyPipeChange(); }
void OutputPipe::dataRead(unsigned int total) {
    waiters.notifyPipeChange();
    clientHandler.dataSent(total);
}
void OutputPipe::dataFlushed(unsigned int) { waiters.notifyPipeChange(); }

} // namespace tovancore
