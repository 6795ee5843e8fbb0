#pragma once

#include <string>

namespace bravok {

// An immutable string of the utility runtime; names plug-in modules and functions.
class BkString {
public:
    BkString(const char* text) : text(text != nullptr ? text : "") {}

    const char* c_str() const { return text.c_str(); }

private:
    std::string text;
};

} // namespace bravok
