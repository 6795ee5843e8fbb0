#pragma once

#include <bravok/BkException.hpp>

#include <zmq.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace tovanremote {

// A CURVE key as a file holds it: its 40 characters of Z85 text on the first line, blanks around
// them ignored. Throws bravok::BkException "tovan:remote:badKeyFile" naming the file (never its
// content) when it cannot be read or holds no key.
inline std::string readKeyFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) {
        const std::string message = "The key file '" + path + "' cannot be read.";
        throw bravok::BkException("tovan:remote:badKeyFile", message.c_str());
    }
    std::string key;
    for (const char c : line) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            key.push_back(c);
        }
    }
    unsigned char binary[32];
    if (key.size() != 40 || zmq_z85_decode(binary, key.c_str()) == nullptr) {
        const std::string message =
            "The key file '" + path + "' holds no CURVE key of 40 Z85 characters.";
        throw bravok::BkException("tovan:remote:badKeyFile", message.c_str());
    }
    return key;
}

// The public key (Z85) of a secret key (Z85).
inline std::string publicKeyOf(const std::string& secretKey) {
    char publicKey[41] = {};
    if (zmq_curve_public(publicKey, secretKey.c_str()) != 0) {
        throw bravok::BkException("tovan:remote:badKeyFile", "A secret key has no public key.");
    }
    return publicKey;
}

} // namespace tovanremote
