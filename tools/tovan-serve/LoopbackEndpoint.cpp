/*
 * Decides from the text of a bound endpoint whether it stays on this machine, by stripping scheme,
 * port and brackets and testing the numeric address.
 */
#include "LoopbackEndpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace tovanserve {

namespace {

bool isLoopbackAddress(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

} // namespace

bool isLoopbackEndpoint(const std::string& bound) {
    if (bound.rfind("ipc://", 0) == 0 || bound.rfind("inproc://", 0) == 0) {
        return true;
    }
    const std::string tcp = "tcp://";
    if (bound.rfind(tcp, 0) != 0) {
        return false;
    }
    const std::size_t colon = bound.rfind(':');
    if (colon == std::string::npos || colon < tcp.size()) {
        return false;
    }
    std::string host = bound.substr(tcp.size(), colon - tcp.size());
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return isLoopbackAddress(host);
}

} // namespace tovanserve
