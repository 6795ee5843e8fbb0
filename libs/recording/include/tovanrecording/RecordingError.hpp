#pragma once

#include <string>

namespace tovanrecording {

// Throws bravok::BkException with the identifier "tovan:recording:<condition>" and the message
// "The recording '<path>' <reason>." (reason without the full stop), so that every error names
// the file it is about.
[[noreturn]] void failRecording(const char* condition, const std::string& path,
                                const std::string& reason);

} // namespace tovanrecording
