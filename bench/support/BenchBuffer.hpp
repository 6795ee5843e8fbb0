#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovanbench {

// The buffer every benchmark moves, the library and the baselines alike. It never changes and
// its release() ends nothing, so its owner may hand the same object out again at once: the
// benchmarks measure the queues, not an allocator.
class BenchBuffer final : public tovanplugin::IDataBuffer {
public:
    explicit BenchBuffer(unsigned int count = 1) : count(count) {}

    unsigned int getCount() const override { return count; }
    void release() override {}

private:
    unsigned int count;
};

} // namespace tovanbench
