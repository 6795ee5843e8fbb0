#include "FixtureTest.hpp"

#include <tovancore/Converter.hpp>

#include <bravok/BkException.hpp>

using fixture::FactoryOutcome;
using fixture::TestConverter;

class ConverterTest : public fixture::FixtureTest {};

TEST_F(ConverterTest, TermsTheConverterObjectOnceWhenDestroyed) {
    {
        tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
        EXPECT_FALSE(TestConverter::last()->isTermed());
    }
    EXPECT_TRUE(TestConverter::last()->isTermed());
    EXPECT_EQ(calls().occurrences("converter.term"), 1);
}
