/*
 * Drives tovancore::Converter against scripted converter modules and checks what passes between
 * the two: calls, arguments, results, nulls and exceptions. A test sets TestConverter::script()
 * before it builds the Converter, because construction loads the module and runs its factory, and
 * afterwards reads calls() for the plug-in calls made. Inputs come from ledger(), and the tests
 * release the buffers, property records and custom events they own by hand. Failures reported as
 * BkException run as a table through ConverterCreationTest. Exceptions thrown by module code have
 * tests of their own, which end with internal::dropKeptModule() because the module stays loaded
 * for them.
 */
#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include <tovancore/Converter.hpp>

#include <bravok/BkException.hpp>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using fixture::FactoryOutcome;
using fixture::TestConverter;

class ConverterTest : public fixture::FixtureTest {};

TEST_F(ConverterTest, TermsTheConverterObjectOnceWhenDestroyed) {
    {
        tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
        // A call between creation and destruction gives the log a middle entry, so the comparison
        // below also fails if term() comes too early.
        converter.getCountDimensionToClient();
        EXPECT_FALSE(TestConverter::last()->isTermed());
    }
    EXPECT_TRUE(TestConverter::last()->isTermed());
    // term() is the last call, and it comes once.
    EXPECT_EQ(calls().entries(),
              (std::vector<std::string>{"converter.create", "converter.getCountDimensionToClient",
                                        "converter.term"}));
}

TEST_F(ConverterTest, ForwardsEachOperationWithItsArgumentsAndReturnsTheResultUnchanged) {
    // The two dimensions differ, 3 and 5, so that a Converter that mixed up the two calls would
    // fail.
    TestConverter::script().countDimensionToClient = 3;
    TestConverter::script().countDimensionFromClient = 5;
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);

    fixture::TestBuffer* const input = ledger().makeBuffer(40, 7);
    const auto* const toClient =
        static_cast<const fixture::TestDatum*>(converter.convertDataToClient(input));
    ASSERT_NE(toClient, nullptr);
    EXPECT_EQ(toClient->count, 40u);
    EXPECT_EQ(toClient->tag, 7);
    EXPECT_EQ(input->releaseCount(), 0); // still the caller's
    input->release();

    EXPECT_EQ(converter.getCountDimensionToClient(), 3u);

    fixture::TestDatum* const datum = ledger().makeDatum(25, 8);
    tovanplugin::IDataBuffer* const fromClient = converter.convertDataFromClient(datum);
    // The newest ledger buffer is the one the plug-in just made; getting the same pointer back
    // shows that the Converter adds no wrapper. ASSERT, because the next lines dereference it.
    ASSERT_EQ(fromClient, ledger().buffers().back());
    EXPECT_EQ(fromClient->getCount(), 25u);
    EXPECT_EQ(static_cast<fixture::TestBuffer*>(fromClient)->getTag(), 8);
    // The converted buffer belongs to the caller, so the test has to release it, just like the
    // inputs it made itself.
    fromClient->release();

    EXPECT_EQ(converter.getCountDimensionFromClient(), 5u);

    fixture::TestProperty* const record = ledger().makeProperty("Rate", "48000");
    EXPECT_STREQ(static_cast<const char*>(converter.convertPropertyToClient(record)), "48000");
    record->release();

    tovanplugin::IPropertyInfo* const made = converter.convertPropertyFromClient("Gain", "6");
    ASSERT_EQ(made, ledger().propertyRecords().back());
    EXPECT_STREQ(made->getName(), "Gain");
    EXPECT_EQ(static_cast<fixture::TestProperty*>(made)->getValue(), "6");
    made->release();

    fixture::TestCustom* const custom = ledger().makeCustom(42);
    EXPECT_STREQ(static_cast<const char*>(converter.convertCustomEvent(custom)), "42");
    custom->release();

    // One plug-in call per operation, nothing added.
    EXPECT_EQ(calls().entries(),
              (std::vector<std::string>{
                  "converter.create", "converter.convertDataToClient",
                  "converter.getCountDimensionToClient", "converter.convertDataFromClient",
                  "converter.getCountDimensionFromClient", "converter.convertPropertyToClient",
                  "converter.convertPropertyFromClient", "converter.convertCustomEvent"}));
}

TEST_F(ConverterTest, PassesNullResultsBackWithoutAnErrorOfItsOwn) {
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    fixture::TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    // Only this buffer is marked as not convertible. A null result leaves ownership alone: the
    // buffer is still the caller's and is released below.
    buffer->convertible = false;
    EXPECT_EQ(converter.convertDataToClient(buffer), nullptr);
    buffer->release();

    fixture::TestDatum* const datum = ledger().makeDatum(10, 2);
    datum->convertible = false;
    EXPECT_EQ(converter.convertDataFromClient(datum), nullptr);

    EXPECT_EQ(converter.convertPropertyFromClient("Gain", nullptr), nullptr);
}

struct CreationFailure {
    const char* name;
    const char* path;
    // Scripted before construction. The NoFactory row keeps Create, which has no effect there: the
    // lookup of the function fails first.
    FactoryOutcome factory;
    const char* identifier;
    const char* message; // null: the loader's own
};

// Test names show the case, not the bytes of the parameter.
void PrintTo(const CreationFailure& param, std::ostream* out) { *out << param.name; }

class ConverterCreationTest : public fixture::FixtureTest,
                              public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(ConverterCreationTest, ThrowsAndUnloadsTheModuleBeforeTheErrorArrives) {
    const CreationFailure& failure = GetParam();
    TestConverter::script().factory = failure.factory;
    try {
        tovancore::Converter converter(failure.path);
        // FAIL() returns from the test, so the term() check at the end is reached only through the
        // handler.
        FAIL() << "the converter was built";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), failure.identifier);
        if (failure.message != nullptr) {
            EXPECT_STREQ(error.getMessage(), failure.message);
        }
        // Asked while the error is still being handled, so a module unloaded only after the
        // handler would fail here.
        EXPECT_FALSE(internal::isModuleLoaded(failure.path));
    }
    // No object came out of the factory, so there is nothing to term.
    EXPECT_EQ(calls().occurrences("converter.term"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterCreationTest,
    ::testing::Values(CreationFailure{"FactoryFails", FIXTURE_CONVERTER_PATH, FactoryOutcome::Fail,
                                      "tovan:converter:couldNotCreateConverter",
                                      "Failure to create the converter object."},
                      CreationFailure{"FactoryStoresNothing", FIXTURE_CONVERTER_PATH,
                                      FactoryOutcome::SucceedWithoutObject,
                                      "tovan:converter:couldNotCreateConverter",
                                      "Failure to create the converter object."},
                      CreationFailure{"NoFactory", FIXTURE_EMPTY_PATH, FactoryOutcome::Create,
                                      "bravok:pluginloader:functionNotFound", nullptr}),
    [](const ::testing::TestParamInfo<CreationFailure>& info) { return info.param.name; });

TEST_F(ConverterTest, PassesTheFactorysExceptionUnchanged) {
    TestConverter::script().factory = FactoryOutcome::Throw;
    EXPECT_THROW(tovancore::Converter converter(FIXTURE_CONVERTER_PATH), fixture::InjectedFault);
    // The loader keeps the module for an exception that passes it. Without this call the module
    // would stay loaded, and a later test that expects this path to be unloaded would fail.
    internal::dropKeptModule(FIXTURE_CONVERTER_PATH);
}

// The module's exception type, its destructor included, lives in the module: handling it after
// the constructor has unwound only works if the module is still loaded.
TEST_F(ConverterTest, KeepsTheModuleLoadedWhileItsExceptionPasses) {
    try {
        tovancore::Converter converter(FIXTURE_THROWING_PATH);
        FAIL() << "the converter was built";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "thrown by the converter module");
    }
    internal::dropKeptModule(FIXTURE_THROWING_PATH);
}

TEST_F(ConverterTest, PassesTermsExceptionOutOfTheDestructorUnlessAnotherIsPassing) {
    bool termFaultCaught = false;
    try {
        tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
        // Armed after construction, so that converter.create is not the call that fails. The
        // destructor at the closing brace makes the next one.
        calls().failAt(1); // the next call, term()
    } catch (const fixture::InjectedFault& fault) {
        // Kept in a flag and checked outside, so that the test also fails when no exception
        // arrives at all.
        termFaultCaught = fault.getWhere() == "converter.term";
    }
    EXPECT_TRUE(termFaultCaught);

    try {
        tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
        calls().failAt(1);
        // Unwinding runs the destructor while this error is passing. If term()'s fault left the
        // destructor now, C++ would end the program through std::terminate.
        throw std::logic_error("already passing");
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "already passing");
    }
    // Shows that term() did throw the second time and its fault was dropped, not that the call was
    // left out.
    EXPECT_TRUE(calls().faultFired());
    EXPECT_EQ(calls().occurrences("converter.term"), 2);
    // Both loaders kept the module for the exceptions that passed them.
    internal::dropKeptModule(FIXTURE_CONVERTER_PATH);
    internal::dropKeptModule(FIXTURE_CONVERTER_PATH);
}
