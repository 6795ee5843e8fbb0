/*
 * Reads and writes the number fields of CSV text with from_chars and to_chars, which ignore the
 * locale. Parsing does not trim, so blanks around a number have to be removed first.
 */
#include "CsvText.hpp"

#include <charconv>

namespace tovanrecording {

std::string_view trimmedCsvField(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool parseCsvNumber(std::string_view field, double& value) {
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1); // from_chars takes no plus sign
        // Without this check "+-5" would pass, since from_chars takes the minus sign that is left.
        if (!field.empty() && field.front() == '-') {
            return false;
        }
    }
    if (field.empty()) {
        return false;
    }
    const char* const end = field.data() + field.size();
    const std::from_chars_result result = std::from_chars(field.data(), end, value);
    // "1.5x" stops before the x and is refused, though value already holds 1.5 by then.
    return result.ec == std::errc() && result.ptr == end;
}

void appendCsvNumber(std::string& text, double value) {
    char digits[32];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 17);
    text.append(digits, result.ptr);
}

} // namespace tovanrecording
