#include "transport/OutputPipe.hpp"

#include "transport/KeptFailure.hpp"

namespace tovancore {

OutputPipe::OutputPipe(unsigned int limit, Channel::IEventHandler& handler)
    : DataPipe(limit, this, TELLS_READS), clientHandler(handler) {}

OutputPipe::~OutputPipe() = default;

// Told of reads only (TELLS_READS): the other changes are never sent here.
void OutputPipe::dataWritten(unsigned int) {}
// As InputPipe::dataWritten: the client's own exception is noted as such.
void OutputPipe::dataRead(unsigned int total) {
    try {
        clientHandler.dataSent(total);
    } catch (...) {
        KeptFailure::noteClientFailure();
        throw;
    }
}
void OutputPipe::dataFlushed(unsigned int) {}

} // namespace tovancore
