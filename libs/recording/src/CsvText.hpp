#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovanrecording {

// The fields of one CSV line, without surrounding blanks and without a final CR.
std::vector<std::string_view> csvFields(std::string_view line);
// The whole field as a double, in the C locale's form whatever the process's locale.
bool parseCsvNumber(std::string_view field, double& value);
// Appends value with 17 significant digits, which read back as the same double.
void appendCsvNumber(std::string& text, double value);

} // namespace tovanrecording
