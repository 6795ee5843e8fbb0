#include "transport/InputPipe.hpp"

namespace tovancore {

InputPipe::InputPipe(unsigned int limit, Channel::IEventHandler& handler)
    : DataPipe(limit, this, TELLS_WRITES), clientHandler(handler) {}

InputPipe::~InputPipe() = default;

void InputPipe::dataWritten(unsigned int total) { clientHandler.dataReceived(total); }
// Told of writes only (TELLS_WRITES): the other changes are never sent here.
void InputPipe::dataRead(unsigned int) {}
void InputPipe::dataFlushed(unsigned int) {}

} // namespace tovancore
