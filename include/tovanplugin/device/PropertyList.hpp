#pragma once

#include <tovanplugin/IPropertyInfo.hpp>

#include <cstddef>
#include <vector>

namespace tovanplugin::device {

// An ordered list of property records that owns its elements: its destructor releases every
// element, first to last. A device reads the option list only during init or open, and gives
// up a custom record when it appends it to init's second list. Never holds a null element.
class PropertyList {
public:
    using value_type = IPropertyInfo*;
    using const_iterator = std::vector<IPropertyInfo*>::const_iterator;

    PropertyList() = default;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    ~PropertyList() {
        for (IPropertyInfo* record : records) {
            releaseQuietly(record);
        }
    }

    // Takes ownership of record. When the list cannot grow, record is released and the
    // exception passes on, so a record is never lost.
    void push_back(IPropertyInfo* record) {
        try {
            records.push_back(record);
        } catch (...) {
            releaseQuietly(record);
            throw;
        }
    }

    std::size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
    IPropertyInfo* operator[](std::size_t index) const { return records[index]; }
    const_iterator begin() const { return records.begin(); }
    const_iterator end() const { return records.end(); }

private:
    // A destructor must not throw: a record whose release() throws is still counted as ended.
    static void releaseQuietly(IPropertyInfo* record) noexcept {
        try {
            record->release();
        } catch (...) {
        }
    }

    std::vector<IPropertyInfo*> records;
};

} // namespace tovanplugin::device
