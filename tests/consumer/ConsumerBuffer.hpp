#pragma once

#include <tovanplugin/tovanplugin.hpp>

static_assert(__cplusplus >= 201703L, "the package asks for C++17");

// The buffer both consumer plug-ins use: a count of samples and nothing else.
class ConsumerBuffer : public tovanplugin::IDataBuffer {
public:
    explicit ConsumerBuffer(unsigned int count) : count(count) {}
    unsigned int getCount() const override { return count; }
    void release() override { delete this; }

private:
    unsigned int count;
};
