#pragma once

#include "DeviceHost.hpp"
#include "PeerProcess.hpp"
#include "WireData.hpp"

#include <gtest/gtest.h>

// Skips a test that needs socat, pseudo-terminals or python3 where they are not.
#define REQUIRE_PEERS()                                                                            \
    do {                                                                                           \
        std::string whyNot;                                                                        \
        if (!devicetest::peersAvailable(whyNot)) {                                                 \
            GTEST_SKIP() << "skipped: " << whyNot;                                                 \
        }                                                                                          \
    } while (false)

namespace devicetest {

// The message events of one type ("warning") as "identifier: text" lines.
inline std::vector<std::string> messagesOfType(const EventLog& log, const std::string& type) {
    std::vector<std::string> found;
    for (const Event& event : log.events()) {
        if (event.kind == "message" && event.type == type) {
            found.push_back(event.identifier + ": " + event.text);
        }
    }
    return found;
}

} // namespace devicetest
