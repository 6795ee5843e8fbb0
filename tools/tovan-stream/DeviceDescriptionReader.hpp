#pragma once

#include "DeviceProfile.hpp"

#include <string>

namespace tovanstream {

// Reads the JSON text of a device module's describeDevice (see
// <tovandevkit/DeviceDescription.hpp>) into a profile. Text that is not such a description
// throws bravok::BkException "tovan:stream:badDescription" with a sentence that says what is
// wrong.
class DeviceDescriptionReader {
public:
    static DeviceProfile read(const std::string& text);
};

} // namespace tovanstream
