/*
 * Picks one address out of a full lookup, and parses the text form of a host and port without any
 * lookup.
 */
#include "net/Socket.hpp"

namespace tovansamples::net {

bool Address::resolve(const std::string& host, unsigned int port, bool datagram, Address& out,
                      std::string& reason) {
    std::vector<Address> all;
    if (!resolveAll(host, port, datagram, all, reason)) {
        return false;
    }
    out = all.front();
    return true;
}

// For "[::1]:8080" the bracket closes at 4, so host is "::1" and the digits start at 6. Without
// brackets exactly one colon is allowed, which refuses a bare "::1:80". host may be changed even
// when the result is false; port is not.
bool Address::split(const std::string& text, std::string& host, unsigned int& port) {
    std::string::size_type colon = std::string::npos;
    if (!text.empty() && text.front() == '[') {
        const std::string::size_type close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            return false;
        }
        host = text.substr(0, colon);
    }
    const std::string digits = text.substr(colon + 1);
    if (host.empty() || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // At most five digits reach stoul, so it cannot overflow; 99999 is refused by the range check
    // instead.
    const unsigned long value = std::stoul(digits);
    if (value > 65535) {
        return false;
    }
    port = static_cast<unsigned int>(value);
    return true;
}

} // namespace tovansamples::net
