#pragma once

#include <tovanplugin/tovanplugin.hpp>

// The buffer both consumer plug-ins use: a count of samples and nothing else.
class ConsumerBuffer : public tovanplugin::IDataBuffer {
public:
    explicit ConsumerBuffer(unsigned int count) : count(count) {}
    unsigned int getCount() const override { return count; }
    void release() override { delete this; }

private:
    unsigned int count;
};
