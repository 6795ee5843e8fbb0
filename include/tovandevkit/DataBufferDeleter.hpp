#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovandevkit {

// Ends a buffer held by a smart pointer: releases it when not null and drops any exception
// that release() throws, so that it is safe in a destructor and on an unwinding path.
struct DataBufferDeleter {
    void operator()(tovanplugin::IDataBuffer* buffer) const noexcept {
        if (buffer == nullptr) {
            return;
        }
        try {
            buffer->release();
        } catch (...) {
        }
    }
};

} // namespace tovandevkit
