/*
 * Turns device buffers into vectors of doubles and client vectors, option texts and records into
 * their devkit counterparts and back. Each buffer conversion also files the buffer's description
 * under the new vector's address in a table of the calling thread, where describeConverted looks
 * it up later. That lookup therefore works only on the converting thread and only until enough
 * later conversions have overwritten the entry.
 */
#include "NumericConverter.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace tovansamples {

namespace {

// The length plus one takes the terminator along: "gain" needs 5 bytes. The caller owns the array
// and must free it with delete[].
char* copyText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* const copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

const char* const AREA = "tovan:numeric";

// The descriptions of this thread's latest conversions, oldest overwritten first. Per thread, so
// conversions on several threads at once share nothing and need no lock; trivially destroyed, so
// a thread's end registers nothing with the module.
class DescriptionRing {
public:
    void keep(const void* data, const tovandevkit::SampleDescription& description) {
        // Only the address is stored and it is never dereferenced, so an entry may outlive its
        // vector harmlessly.
        entries[next] = Entry{data, description};
        next = (next + 1) % entries.size();
    }

    // Newest first: a datum's address is reused only after it was deleted, so the newest entry
    // of an address is the live datum's.
    bool find(const void* data, tovandevkit::SampleDescription& description) const {
        for (std::size_t age = 1; age <= entries.size(); ++age) {
            // The size is added before age is subtracted so that the unsigned index cannot wrap
            // below zero. With next at 0, age 1 gives entry 1023, the latest written; with next at
            // 2, age 1024 gives entry 2, the oldest. Unfilled entries hold a null address, which
            // describeConverted turns away before searching.
            const Entry& entry = entries[(next + entries.size() - age) % entries.size()];
            if (entry.data == data) {
                description = entry.description;
                return true;
            }
        }
        return false;
    }

private:
    struct Entry {
        const void* data = nullptr;
        tovandevkit::SampleDescription description;
    };

    std::array<Entry, NumericConverter::KEPT_DESCRIPTIONS> entries{};
    std::size_t next = 0;
};

thread_local DescriptionRing convertedOnThisThread;

} // namespace

void* NumericConverter::convertDataToClient(const tovanplugin::IDataBuffer* buffer) {
    if (buffer == nullptr) {
        return nullptr;
    }
    const tovandevkit::ISampleBuffer& samples = tovandevkit::readSampleBuffer(*buffer, AREA);
    // Owned here until the end, so that an exception or an element type that cannot be converted
    // frees the vector.
    auto data = std::make_unique<std::vector<double>>();
    if (!tovandevkit::assignSamplesAsDouble(samples, *data)) {
        return nullptr;
    }
    // Filed before release, while the unique_ptr still owns the vector should describeSamples
    // throw.
    convertedOnThisThread.keep(data.get(), tovandevkit::describeSamples(buffer));
    return data.release();
}

bool NumericConverter::describeConverted(const void* samples,
                                         tovandevkit::SampleDescription& description) {
    return samples != nullptr && convertedOnThisThread.find(samples, description);
}

unsigned int NumericConverter::getCountDimensionToClient() const { return 1; }

tovanplugin::IDataBuffer* NumericConverter::convertDataFromClient(const void* data) {
    if (data == nullptr) {
        return nullptr;
    }
    // The cast is unchecked: the client must pass exactly a std::vector<double>.
    return new tovandevkit::SampleBuffer<double>(*static_cast<const std::vector<double>*>(data));
}

unsigned int NumericConverter::getCountDimensionFromClient() const { return 1; }

void* NumericConverter::convertPropertyToClient(const tovanplugin::IPropertyInfo* property) {
    if (property == nullptr) {
        return nullptr;
    }
    return copyText(tovandevkit::readValueProperty(*property, AREA).getText());
}

tovanplugin::IPropertyInfo* NumericConverter::convertPropertyFromClient(const char* name,
                                                                        const void* value) {
    if (name == nullptr || value == nullptr) {
        return nullptr;
    }
    return new tovandevkit::PropertyRecord(name, static_cast<const char*>(value));
}

void* NumericConverter::convertCustomEvent(const tovanplugin::ICustomInfo* info) {
    return info != nullptr ? copyText(tovandevkit::readCustomText(*info, AREA)) : nullptr;
}

// Needs an instance made with new, as createConverter makes it; nothing may use the converter
// afterwards.
void NumericConverter::term() { delete this; }

} // namespace tovansamples
