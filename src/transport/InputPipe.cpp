#include "transport/InputPipe.hpp"

namespace tovancore {

InputPipe::InputPipe(unsigned int limit, Channel::IEventHandler& handler, PipeWaiters& waiters)
    : DataPipe(limit, this), clientHandler(handler), waiters(waiters) {}

InputPipe::~InputPipe() = default;

void InputPipe::dataWritten(unsigned int total) {
    waiters.notifyPipeChange();
    clientHandler.dataReceived(total);
}
void InputPipe::dataRead(unsigned int) { waiters.notifyPipeChange(); }
void InputPipe::dataFlushed(unsigned int) { waiters.notifyPipeChange(); }

} // namespace tovancore
