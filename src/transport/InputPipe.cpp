#include "transport/InputPipe.hpp"

namespace tovancore {

InputPipe::InputPipe(unsigned int limit, Channel::IEventHandler& handler)
    : DataPipe(limit, this), clientHandler(handler) {}

InputPipe::~InputPipe() = default;

void InputPipe::dataWritten(unsigned int total) { clientHandler.dataReceived(total); }
void InputPipe::dataRead(unsigned int) {}
void InputPipe::dataFlushed(unsigned int) {}

} // namespace tovancore
