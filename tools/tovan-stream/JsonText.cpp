/*
 * Writes a JSON document to a stream and builds the error object in the shape that writer can
 * take.
 */
#include "JsonText.hpp"

namespace tovanstream {

void JsonText::write(const nlohmann::json& document, std::ostream& out) {
    // The replace handler matters because dump throws on invalid UTF-8 by default.
    out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

nlohmann::json JsonText::error(const std::string& identifier, const std::string& message,
                               int exitStatus) {
    return {
        {"error", {{"identifier", identifier}, {"message", message}, {"exitStatus", exitStatus}}}};
}

} // namespace tovanstream
