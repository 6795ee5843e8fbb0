#pragma once

#include <string>

namespace bravok {

// The error the library and its runtime throw, by value: an identifier of three colon-separated
// fields ("tovan:channel:couldNotCreateDevice") and one English sentence. Header-only, so that a
// plug-in may throw it as well; it copies both texts.
class BkException {
public:
    BkException(const char* identifier, const char* message)
        : identifier(identifier != nullptr ? identifier : ""),
          message(message != nullptr ? message : "") {}

    const char* getIdentifier() const { return identifier.c_str(); }
    const char* getMessage() const { return message.c_str(); }

private:
    std::string identifier;
    std::string message;
};

} // namespace bravok
