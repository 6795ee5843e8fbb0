#pragma once

#include "PolledSides.hpp"
#include "stream/StreamSession.hpp"

namespace tovansamples::stream {

// The polled sides of a byte-stream device (TCP, serial), done when the session's link has ended
// for good.
using StreamInput = PolledInput<StreamSession>;
using StreamOutput = PolledOutput<StreamSession>;

} // namespace tovansamples::stream
