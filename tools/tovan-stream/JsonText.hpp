#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace tovanstream {

// The tool's JSON output: one object, indented, always valid UTF-8. Text that came from outside
// (paths, a device's words) may hold bytes that are not UTF-8; each such byte is written as
// U+FFFD instead.
class JsonText {
public:
    static void write(const nlohmann::json& document, std::ostream& out);
    // {"error": {"identifier", "message", "exitStatus"}}
    static nlohmann::json error(const std::string& identifier, const std::string& message,
                                int exitStatus);
};

} // namespace tovanstream
