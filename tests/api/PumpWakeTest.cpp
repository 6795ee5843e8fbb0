// A pump that waits for the client goes on as soon as the client has made room: no wake is lost
// between the pump's look at the queue and its sleep, whatever the device does in between.
#include "ApiTest.hpp"

#include <chrono>

class PumpWakeTest : public api::ApiTest {};

// The device always has data and says so without a lock, and the input queue holds one buffer:
// every buffer the client takes leaves the pump waiting for room, woken by the client's read. A
// wake lost there leaves the pump asleep until its one-second backstop, which the client, reading
// again and again, sees as a pause of about a second between two buffers; a few seconds of this
// race meet many such pauses when a wake can be lost. A pause of most of a second is far beyond
// what a loaded machine adds between two buffers otherwise.
TEST_F(PumpWakeTest, TheInputPumpNeverSleepsThroughTheClientsRead) {
    using Clock = std::chrono::steady_clock;
    const auto runFor = std::chrono::seconds(4);
    const auto pause = std::chrono::milliseconds(900);
    buildFrom(FIXTURE_SELF_CONTAINED_PATH, 1, 100, handler);
    channel->open({});
    unsigned int taken = 0;
    int pauses = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastBuffer = start;
    for (Clock::time_point now = start; now - start < runFor; now = Clock::now()) {
        std::vector<void*> data;
        unsigned int countRead = 0;
        input().read(1, data, countRead);
        if (countRead == 0) {
            continue;
        }
        taken += countRead;
        if (now - lastBuffer >= pause) {
            ++pauses;
        }
        lastBuffer = now;
    }
    channel->close();
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(pauses, 0) << "pauses of a second among " << taken << " buffers";
}
