#pragma once

#include <string>

namespace tovanserve {

// Whether an endpoint as ZeroMQ bound it (its last endpoint: the address resolved, never the
// name given) reaches this machine only: a TCP address in 127.0.0.0/8 or ::1 (also as
// ::ffff:127.x.y.z), or an ipc:// or inproc:// endpoint. Anything else, a name that is not an
// address included, is taken for public.
bool isLoopbackEndpoint(const std::string& bound);

} // namespace tovanserve
