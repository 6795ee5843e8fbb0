#pragma once

#include <tovandevkit/contract.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tovandevkit {

// How a plug-in turns values of one element type into another, as libsndfile does: ±1.0 is the
// full scale of an integer type (FrameBlock.hpp gives each rule; the frames converter, the
// SoapySDR and the audio devices convert so). Stateless; any thread.
class FullScaleConversion {
public:
    // The bytes of one value of type, 0 for a type this devkit does not know.
    static std::size_t bytesOf(ElementType type) {
        std::size_t bytes = 0;
        withType(type, [&bytes](auto tag) { bytes = sizeof(tag); });
        return bytes;
    }

    // count values of type from at values into count values of type to at out. False, with
    // nothing written, when either type is unknown.
    static bool convert(ElementType from, const void* values, std::size_t count, ElementType to,
                        void* out) {
        if (from == to) {
            const std::size_t bytes = bytesOf(from);
            if (bytes != 0 && count != 0) {
                std::memcpy(out, values, count * bytes);
            }
            return bytes != 0;
        }
        bool known = false;
        withType(from, [&](auto fromTag) {
            withType(to, [&](auto toTag) {
                using From = decltype(fromTag);
                using To = decltype(toTag);
                const From* const in = static_cast<const From*>(values);
                To* const into = static_cast<To*>(out);
                for (std::size_t index = 0; index < count; ++index) {
                    into[index] = valueOf<To>(in[index]);
                }
                known = true;
            });
        });
        return known;
    }

    // One value, as the rules say.
    template <typename To, typename From>
    static To valueOf(From value) {
        if constexpr (std::is_floating_point<From>::value && std::is_floating_point<To>::value) {
            return narrowedFloat<To>(value);
        } else if constexpr (std::is_floating_point<From>::value) {
            return scaledToInteger<To>(static_cast<double>(value));
        } else if constexpr (std::is_floating_point<To>::value) {
            return static_cast<To>(static_cast<double>(value) / fullScale<From>());
        } else if constexpr (sizeof(To) > sizeof(From)) {
            return static_cast<To>(static_cast<To>(value) *
                                   (To(1) << (8 * (sizeof(To) - sizeof(From)))));
        } else if constexpr (sizeof(To) < sizeof(From)) {
            return static_cast<To>(
                floorDivide(value, From(1) << (8 * (sizeof(From) - sizeof(To)))));
        } else {
            return static_cast<To>(value);
        }
    }

private:
    // Calls f with a value of the C++ type of type; nothing for an unknown type.
    template <typename F>
    static void withType(ElementType type, F&& f) {
        switch (type) {
        case ElementType::FLOAT64:
            f(double{});
            return;
        case ElementType::FLOAT32:
            f(float{});
            return;
        case ElementType::INT32:
            f(std::int32_t{});
            return;
        case ElementType::INT16:
            f(std::int16_t{});
            return;
        }
    }

    // 32768 for int16, 2147483648 for int32: what an integer is divided by to become a float.
    template <typename T>
    static constexpr double fullScale() {
        return static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    }

    // A float beyond the range of T is infinite there, as IEEE narrowing makes it (a cast of
    // it would be undefined).
    template <typename T, typename From>
    static T narrowedFloat(From value) {
        if (sizeof(T) < sizeof(From) && std::isfinite(value) &&
            std::fabs(value) > static_cast<From>(std::numeric_limits<T>::max())) {
            return value > 0 ? std::numeric_limits<T>::infinity()
                             : -std::numeric_limits<T>::infinity();
        }
        return static_cast<T>(value);
    }

    template <typename T>
    static T scaledToInteger(double value) {
        if (std::isnan(value)) {
            return 0;
        }
        const double high = std::numeric_limits<T>::max();
        const double low = std::numeric_limits<T>::min();
        const double scaled = std::nearbyint(value * high);
        if (scaled >= high) {
            return std::numeric_limits<T>::max();
        }
        if (scaled <= low) {
            return std::numeric_limits<T>::min();
        }
        return static_cast<T>(scaled);
    }

    // value / divisor rounded towards minus infinity, whatever the sign of value.
    template <typename T>
    static T floorDivide(T value, T divisor) {
        const T quotient = static_cast<T>(value / divisor);
        return (value % divisor != 0 && value < 0) ? static_cast<T>(quotient - 1) : quotient;
    }
};

} // namespace tovandevkit
