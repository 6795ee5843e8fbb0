#pragma once

#include <tovancore/Stream.hpp>

namespace tovancore {

// Stands in a channel's stream slot for a direction that the device does not serve: no pipe, no
// pump, and every operation does nothing. Never handed to a client.
class NullStream : public Stream {
public:
    NullStream();
    ~NullStream() override;

    void flush() override;

protected:
    void open() override;
    void close() override;
};

} // namespace tovancore
