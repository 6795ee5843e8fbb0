/*
 * Takes one channel over the fixture modules through its whole life, from construction through
 * open and close to term, after which its device must have been termed too.
 */
#include "FixtureTest.hpp"

#include <tovancore/tovancore.hpp>

using fixture::TestDevice;

class ChannelTest : public fixture::FixtureTest {};

TEST_F(ChannelTest, OpensAndClosesTheDevice) {
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    {
        tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, handler, 100, 100);
        channel.open({});
        EXPECT_TRUE(channel.isOpen());
        channel.close();
        channel.term();
    }
    EXPECT_TRUE(TestDevice::last()->isTermed());
}
