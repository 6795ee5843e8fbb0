/*
 * Overrides flush() to do nothing, since Stream::flush() would dereference the null pipe passed
 * here.
 */
#include "streams/NullStream.hpp"

namespace tovancore {

NullStream::NullStream() : Stream(nullptr, nullptr) {}
NullStream::~NullStream() = default;

void NullStream::flush() {}
void NullStream::open() {}
void NullStream::close() {}

} // namespace tovancore
