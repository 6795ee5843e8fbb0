/*
 * Builds the one form of error that recordings throw: an identifier ending in the condition, and a
 * sentence made of the path and a reason that reads on from it, such as "could not be measured".
 */
#include <tovanrecording/RecordingError.hpp>

#include <bravok/BkException.hpp>

#include <system_error>

namespace tovanrecording {

void failRecording(const char* condition, const std::string& path, const std::string& reason) {
    const std::string identifier = std::string("tovan:recording:") + condition;
    // Reasons quoted from libsndfile end with a full stop of their own.
    std::string sentence = reason;
    while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == ' ')) {
        sentence.pop_back();
    }
    const std::string message = "The recording '" + path + "' " + sentence + ".";
    throw bravok::BkException(identifier.c_str(), message.c_str());
}

std::string withSystemReason(const std::string& reason, int error) {
    // 0 means that the system gave no reason, and its message would only mislead.
    return error == 0 ? reason : reason + ": " + std::generic_category().message(error);
}

} // namespace tovanrecording
