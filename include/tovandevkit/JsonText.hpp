#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The little JSON that a device module writes of itself (DeviceDescriber.hpp): strings, escaped
// so that the text is valid JSON whatever they hold. The devkit is header-only and depends on no
// JSON library; a host reads the text with one of its own.
namespace tovandevkit {

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
inline std::size_t utf8SequenceLength(const std::string& text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte; the later ones are 80..BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t next = 1; next < length; ++next) {
        const unsigned char byte = static_cast<unsigned char>(text[at + next]);
        if (byte < (next == 1 ? low : 0x80) || byte > (next == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// text as a JSON string, quotes included. The quote, the backslash and the control characters
// are escaped; a byte that is not part of well-formed UTF-8 becomes U+FFFD.
inline std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            json += "\\ufffd";
            ++at;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (length > 1) {
            json.append(text, at, length);
        } else if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned int>(byte));
            json += escape;
        } else {
            json += static_cast<char>(byte);
        }
        at += length;
    }
    return json + "\"";
}

} // namespace tovandevkit
