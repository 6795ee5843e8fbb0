#include "transport/OutputPipe.hpp"

namespace tovancore {

OutputPipe::OutputPipe(unsigned int limit, Channel::IEventHandler& handler)
    : DataPipe(limit, this, TELLS_READS), clientHandler(handler) {}

OutputPipe::~OutputPipe() = default;

// Told of reads only (TELLS_READS): the other changes are never sent here.
void OutputPipe::dataWritten(unsigned int) {}
void OutputPipe::dataRead(unsigned int total) { clientHandler.dataSent(total); }
void OutputPipe::dataFlushed(unsigned int) {}

} // namespace tovancore
