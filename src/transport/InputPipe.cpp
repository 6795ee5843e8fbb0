#include "transport/InputPipe.hpp"

#include "transport/KeptFailure.hpp"

namespace tovancore {

InputPipe::InputPipe(unsigned int limit, Channel::IEventHandler& handler)
    : DataPipe(limit, this, TELLS_WRITES), clientHandler(handler) {}

InputPipe::~InputPipe() = default;

// An exception of the client's own is noted as such: a pump whose run it ends keeps it unchanged.
void InputPipe::dataWritten(unsigned int total) {
    try {
        clientHandler.dataReceived(total);
    } catch (...) {
        KeptFailure::noteClientFailure();
        throw;
    }
}
// Told of writes only (TELLS_WRITES): the other changes are never sent here.
void InputPipe::dataRead(unsigned int) {}
void InputPipe::dataFlushed(unsigned int) {}

} // namespace tovancore
