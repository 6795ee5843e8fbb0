#pragma once

#include <tovandevkit/DeviceDescription.hpp>
#include <tovandevkit/JsonText.hpp>
#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/export.hpp>

#include <string>
#include <vector>

namespace tovandevkit {

// How a device serves one direction, as its description says: POLLED, it offers a polled
// interface, which the library polls; PUSHING, it offers none and moves the data itself through
// the channel's interfaces (so it allows only asynchronous streams); NONE, it does not serve the
// direction (getDataSource or getDataSink returns null).
enum class Direction { POLLED, PUSHING, NONE };

inline const char* directionName(Direction direction) {
    switch (direction) {
    case Direction::POLLED:
        return "polled";
    case Direction::PUSHING:
        return "pushing";
    case Direction::NONE:
        return "none";
    }
    return "none";
}

// Makes the text of a module's describeDevice (DeviceDescription.hpp) from the device's option
// table, so that what a host is shown is what the device reads. A module gets the export from
// the macro below; the two functions are its parts.
class DeviceDescriber {
public:
    // What a description says when it could not be made: valid, of the contract, and honest that
    // it tells nothing.
    static constexpr const char* FALLBACK =
        "{\"contract\": 1, \"description\": \"The device could not describe itself.\", "
        "\"input\": \"none\", \"output\": \"none\", \"options\": []}";
    static_assert(DESCRIPTION_CONTRACT == 1, "FALLBACK names the contract");

    // The description of a device: one line for a person, its two directions and the options of
    // its table.
    template <typename Settings>
    static std::string text(const std::string& description, Direction input, Direction output,
                            const OptionTable<Settings>& options) {
        std::string json = "{\n  \"contract\": " + std::to_string(DESCRIPTION_CONTRACT) +
                           ",\n  \"description\": " + jsonString(description) +
                           ",\n  \"input\": \"" + directionName(input) + "\",\n  \"output\": \"" +
                           directionName(output) + "\",\n  \"options\": [";
        const std::vector<DescribedOption> described = options.describedOptions();
        for (std::size_t index = 0; index < described.size(); ++index) {
            json += (index == 0 ? "\n    " : ",\n    ") + optionText(described[index]);
        }
        return json + (described.empty() ? "]\n}\n" : "\n  ]\n}\n");
    }

    // The text that make() returns, made on the first call and kept for the module's life; the
    // first call of any thread makes it, the others wait for it (a function-local static). When
    // make() throws, FALLBACK, and the next call tries again. Never throws: it is what a C
    // function returns to a host.
    template <typename Make>
    static const char* once(Make make) noexcept {
        try {
            static const std::string text = make();
            return text.c_str();
        } catch (...) {
            return FALLBACK;
        }
    }

private:
    static std::string optionText(const DescribedOption& option) {
        std::string json =
            "{\"name\": " + jsonString(option.name) + ", \"type\": " + jsonString(option.type);
        if (!option.min.empty()) {
            json += ", \"min\": " + option.min;
        }
        if (!option.max.empty()) {
            json += ", \"max\": " + option.max;
        }
        if (!option.choices.empty()) {
            json += ", \"choices\": [";
            for (std::size_t index = 0; index < option.choices.size(); ++index) {
                json += (index == 0 ? "" : ", ") + jsonString(option.choices[index]);
            }
            json += "]";
        }
        return json + ", \"default\": " + jsonString(option.defaultText) +
               ", \"help\": " + jsonString(option.help) + "}";
    }
};

} // namespace tovandevkit

// Defines the module's describeDevice export (DeviceDescription.hpp). Use it once, at file scope
// of the module's source, e.g. beside createDevice:
//
//   TOVANDEVKIT_DESCRIBE_DEVICE(Settings::options(), "Delivers buffers of one value",
//                               tovandevkit::Direction::POLLED, tovandevkit::Direction::NONE)
//
// OPTIONS: an expression that gives the device's OptionTable, the one that init and open read
// with; DESCRIPTION: one line for a person; INPUT, OUTPUT: tovandevkit::Direction values. All are
// evaluated on the first call only.
#define TOVANDEVKIT_DESCRIBE_DEVICE(OPTIONS, DESCRIPTION, INPUT, OUTPUT)                           \
    extern "C" TOVANPLUGIN_EXPORT const char* describeDevice() noexcept {                          \
        return ::tovandevkit::DeviceDescriber::once([] {                                           \
            return ::tovandevkit::DeviceDescriber::text((DESCRIPTION), (INPUT), (OUTPUT),          \
                                                        (OPTIONS));                                \
        });                                                                                        \
    }
