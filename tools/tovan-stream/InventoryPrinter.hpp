#pragma once

#include "DeviceProfile.hpp"
#include "ModuleCatalog.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace tovanstream {

// What --list and --probe print: as text for a person, or as one JSON object.
class InventoryPrinter {
public:
    static void printList(const std::vector<std::string>& folders,
                          const std::vector<ModuleEntry>& modules, bool json, std::ostream& out);
    static void printProbe(const DeviceProfile& profile, bool json, std::ostream& out);

private:
    static std::string rangeOf(const OptionProfile& option);
    static void printPropertiesWithOptions(const DeviceProfile& profile, std::ostream& out);
};

} // namespace tovanstream
