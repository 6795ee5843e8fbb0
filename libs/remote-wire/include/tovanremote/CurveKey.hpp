#pragma once

#include <bravok/BkException.hpp>

#include <zmq.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovanremote {

enum class KeyKind { PUBLIC, SECRET };

// The most bytes a key file may have: a key, a line end and some blanks around them.
constexpr std::size_t MAX_KEY_FILE_BYTES = 1024;

// A CURVE key as a file holds it: its 40 characters of Z85 text on the first line, blanks around
// them ignored. The file must be a regular file of at most MAX_KEY_FILE_BYTES (never a FIFO or a
// device, which could block or never end); a secret key's file must belong to this user (or
// root) and be readable by no one else, as ssh asks of its keys. Throws bravok::BkException
// "tovan:remote:badKeyFile" naming the file (never its content) when it cannot be read, is
// not such a file, or holds no key.
inline std::string readKeyFile(const std::string& path, KeyKind kind) {
    const auto refuse = [&](const std::string& why) {
        const std::string message = "The key file '" + path + "' " + why;
        throw bravok::BkException("tovan:remote:badKeyFile", message.c_str());
    };
    // Without waiting: opening a FIFO for reading would wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        refuse("cannot be read.");
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        refuse("is not a regular file.");
    }
    if (status.st_size > static_cast<off_t>(MAX_KEY_FILE_BYTES)) {
        ::close(descriptor);
        refuse("is larger than a key file (" + std::to_string(MAX_KEY_FILE_BYTES) + " bytes).");
    }
    if (kind == KeyKind::SECRET && (status.st_mode & 077) != 0) {
        ::close(descriptor);
        refuse("holds a secret key that other users can read or change: make it readable by its "
               "owner only (chmod 600).");
    }
    if (kind == KeyKind::SECRET && status.st_uid != ::geteuid() && status.st_uid != 0) {
        ::close(descriptor);
        refuse("holds a secret key that belongs to another user.");
    }
    char bytes[MAX_KEY_FILE_BYTES + 1];
    std::size_t size = 0;
    while (size < sizeof(bytes)) {
        const ssize_t got = ::read(descriptor, bytes + size, sizeof(bytes) - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(descriptor);
            refuse("cannot be read.");
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    if (size > MAX_KEY_FILE_BYTES) {
        refuse("is larger than a key file (" + std::to_string(MAX_KEY_FILE_BYTES) + " bytes).");
    }
    const std::string text(bytes, size);
    const std::string line = text.substr(0, text.find('\n'));
    std::string key;
    for (const char c : line) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            key.push_back(c);
        }
    }
    unsigned char binary[32];
    if (key.size() != 40 || zmq_z85_decode(binary, key.c_str()) == nullptr) {
        refuse("holds no CURVE key of 40 Z85 characters.");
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
