#pragma once

#include <string>
#include <string_view>

namespace tovanrecording {

// A field of a CSV line without the blanks (space, tab) around it.
std::string_view trimmedCsvField(std::string_view field);
// The whole field as a double, in the C locale's form whatever the process's locale.
bool parseCsvNumber(std::string_view field, double& value);
// Appends value with 17 significant digits, which read back as the same double.
void appendCsvNumber(std::string& text, double value);

} // namespace tovanrecording
