#pragma once

#include "PolledSides.hpp"
#include "UdpSession.hpp"

namespace tovansamples {

// The UDP device's polled sides. Datagrams have no end of stream, so neither is ever done.
using UdpInput = PolledInput<UdpSession>;
using UdpOutput = PolledOutput<UdpSession>;

} // namespace tovansamples
