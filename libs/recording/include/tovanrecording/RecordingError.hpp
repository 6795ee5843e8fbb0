#pragma once

#include <string>

namespace tovanrecording {

// Throws bravok::BkException with the identifier "tovan:recording:<condition>" and the message
// "The recording '<path>' <reason>." (reason without the full stop), so that every error names
// the file it is about.
[[noreturn]] void failRecording(const char* condition, const std::string& path,
                                const std::string& reason);

// reason, then ": " and the system's words for the error number (errno) error, as
// "failed while writing samples: No space left on device"; reason alone when error is 0.
std::string withSystemReason(const std::string& reason, int error);

} // namespace tovanrecording
