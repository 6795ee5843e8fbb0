/*
 * Parses a JSON text once, in the constructor, and then answers lookups by dotted path. A
 * recursive descent moves one shared position through the text; each reader starts on the first
 * character of its item and leaves position just past the last. Nested objects only lengthen the
 * path, and scalars are stored as text, so conversion to a number or a boolean waits until a
 * getter asks for it. Bad text throws during construction, a missing path at the lookup.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace tooltest {

// Reads one JSON object (as tovan-stream --json prints it) into a flat map from dotted paths
// ("input.samples") to the scalar's text: strings unquoted, numbers and true/false/null as
// written. Throws std::runtime_error on text that is not JSON.
class JsonFigures {
public:
    explicit JsonFigures(const std::string& text) : text(text) {
        skipSpace();
        readValue("");
        skipSpace();
        if (position != text.size()) {
            fail("text after the object");
        }
    }

    // True for scalars only: an object leaves no entry under its own path, so with "input.samples"
    // present, "input" is still absent.
    bool has(const std::string& path) const { return values.count(path) != 0; }
    std::string string(const std::string& path) const { return at(path); }
    // Converts the leading digits only, so the path should hold a whole number: "12.5" gives 12
    // and "null" gives 0.
    unsigned long long whole(const std::string& path) const {
        return std::strtoull(at(path).c_str(), nullptr, 10);
    }
    double real(const std::string& path) const { return std::strtod(at(path).c_str(), nullptr); }
    bool boolean(const std::string& path) const { return at(path) == "true"; }

private:
    // Throws instead of giving a default, so that an absent figure can't pass for 0 or false.
    const std::string& at(const std::string& path) const {
        const auto found = values.find(path);
        if (found == values.end()) {
            throw std::runtime_error("no " + path + " in the summary");
        }
        return found->second;
    }

    void readValue(const std::string& path) {
        const char c = peek();
        if (c == '{') {
            readObject(path);
        } else if (c == '"') {
            values[path] = readString();
        } else {
            // A bare scalar runs up to a comma, a closing bracket, white space or the end of the
            // text.
            const std::size_t start = position;
            while (position < text.size() &&
                   std::string(",}] \n\r\t").find(text[position]) == std::string::npos) {
                ++position;
            }
            const std::string scalar = text.substr(start, position - start);
            if (scalar.empty()) {
                fail("a value");
            }
            if (scalar != "true" && scalar != "false" && scalar != "null") {
                char* end = nullptr;
                std::strtod(scalar.c_str(), &end);
                // The conversion is only a check, and its result is dropped. It must consume the
                // whole scalar: "12x" stops at the x and fails.
                if (*end != '\0') {
                    fail("a number");
                }
            }
            // If a path occurs twice, the later value replaces the earlier one.
            values[path] = scalar;
        }
    }

    void readObject(const std::string& path) {
        expect('{');
        skipSpace();
        if (peek() == '}') {
            ++position;
            return;
        }
        for (;;) {
            skipSpace();
            const std::string key = readString();
            skipSpace();
            expect(':');
            skipSpace();
            // At the top level the key stands alone, without a leading dot; below "input", the key
            // "samples" becomes "input.samples".
            readValue(path.empty() ? key : path + "." + key);
            skipSpace();
            if (peek() == ',') {
                ++position;
                // A key must follow the comma, so a trailing comma fails in readString at the
                // closing brace.
                continue;
            }
            expect('}');
            return;
        }
    }

    std::string readString() {
        expect('"');
        std::string result;
        // Also stops at the end of the text, where the expect after the loop reports the unclosed
        // string.
        while (position < text.size() && text[position] != '"') {
            char c = text[position++];
            if (c == '\\') {
                if (position >= text.size()) {
                    fail("an escape");
                }
                const char escaped = text[position++];
                if (escaped == 'u') {
                    c = static_cast<char>(
                        std::strtol(text.substr(position, 4).c_str(), nullptr, 16));
                    position += 4;
                } else {
                    // Quote, backslash and slash stand for themselves after a backslash.
                    c = escaped == 'n'   ? '\n'
                        : escaped == 't' ? '\t'
                        : escaped == 'r' ? '\r'
                                         : escaped;
                }
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // The comparison is unsigned because UTF-8 bytes from 0x80 up are negative where
                // char is signed, and would count as control characters.
                fail("no control character in a string");
            }
            result += c;
        }
        expect('"');
        return result;
    }

    // The null character at the end matches nothing that expect is asked for, so callers need no
    // bounds check.
    char peek() const { return position < text.size() ? text[position] : '\0'; }
    void expect(char c) {
        if (peek() != c) {
            fail(std::string("'") + c + "'");
        }
        ++position;
    }
    void skipSpace() {
        while (position < text.size() &&
               std::string(" \n\r\t").find(text[position]) != std::string::npos) {
            ++position;
        }
    }
    [[noreturn]] void fail(const std::string& expected) const {
        throw std::runtime_error("summary is not JSON: expected " + expected + " at " +
                                 std::to_string(position));
    }

    std::string text;
    std::size_t position = 0;
    std::map<std::string, std::string> values;
};

} // namespace tooltest
