#include "Waveform.hpp"

#include <tovandevkit/SampleBuffer.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tovansamples {

namespace {

constexpr double TWO_PI = 6.283185307179586;

unsigned long long counterPeriodOf(const std::string& format) {
    if (format == "int16") {
        return 1ULL << 15;
    }
    if (format == "int32") {
        return 1ULL << 31;
    }
    if (format == "float32") {
        return 1ULL << 24;
    }
    return 1ULL << 53;
}

// What 1.0 of a sine or square is in the format: full scale, a power of two (32768 in int16),
// so that Amplitude=1 reaches both ends of an integer format's range.
template <typename T>
double fullScale() {
    if constexpr (std::is_integral<T>::value) {
        return -static_cast<double>(std::numeric_limits<T>::min());
    } else {
        return 1.0;
    }
}

// Integer formats round and saturate, so that no value is out of the type's range.
template <typename T>
T stored(double value) {
    if constexpr (std::is_integral<T>::value) {
        const double low = std::numeric_limits<T>::min();
        const double high = std::numeric_limits<T>::max();
        return static_cast<T>(std::llround(value < low ? low : value > high ? high : value));
    } else {
        return static_cast<T>(value);
    }
}

} // namespace

Waveform::Shape Waveform::shapeOf(const std::string& name) {
    if (name == "counter") {
        return Shape::COUNTER;
    }
    return name == "square" ? Shape::SQUARE : Shape::SINE;
}

Waveform::Format Waveform::formatOf(const std::string& name) {
    if (name == "int16") {
        return Format::INT16;
    }
    if (name == "int32") {
        return Format::INT32;
    }
    return name == "float32" ? Format::FLOAT32 : Format::FLOAT64;
}

Waveform::Waveform(const SignalSettings& settings)
    : settings(settings), shape(shapeOf(settings.waveform)),
      format(formatOf(settings.sampleFormat)),
      counterPeriod(counterPeriodOf(settings.sampleFormat)) {}

double Waveform::valueAt(unsigned long long index) const {
    if (shape == Shape::COUNTER) {
        return static_cast<double>(index % counterPeriod);
    }
    const double cycles = settings.frequency * static_cast<double>(index) / settings.sampleRate;
    const double phase = cycles - std::floor(cycles);
    if (shape == Shape::SQUARE) {
        return phase < 0.5 ? settings.amplitude : -settings.amplitude;
    }
    return settings.amplitude * std::sin(TWO_PI * phase);
}

tovanplugin::IDataBuffer* Waveform::makeBuffer(unsigned long long first, unsigned int count,
                                               std::int64_t firstSampleTime, bool last) const {
    switch (format) {
    case Format::INT16:
        return fill<std::int16_t>(first, count, firstSampleTime, last);
    case Format::INT32:
        return fill<std::int32_t>(first, count, firstSampleTime, last);
    case Format::FLOAT32:
        return fill<float>(first, count, firstSampleTime, last);
    case Format::FLOAT64:
        break;
    }
    return fill<double>(first, count, firstSampleTime, last);
}

template <typename T>
tovandevkit::ISampleBuffer* Waveform::fill(unsigned long long first, unsigned int count,
                                           std::int64_t firstSampleTime, bool last) const {
    auto* const buffer = new tovandevkit::SampleBuffer<T>(count, tovandevkit::UNFILLED_SAMPLES);
    T* const out = buffer->data();
    switch (shape) {
    case Shape::SINE:
        fillSine(out, first, count);
        break;
    case Shape::COUNTER:
        fillCounter(out, first, count);
        break;
    case Shape::SQUARE:
        for (unsigned int i = 0; i < count; ++i) {
            out[i] = stored<T>(valueAt(first + i) * fullScale<T>());
        }
        break;
    }
    buffer->setFirstSampleTime(firstSampleTime, tovandevkit::SampleClock::HOST_MONOTONIC);
    buffer->setSampleRate(settings.sampleRate);
    if (last) {
        buffer->markEndOfStream();
    }
    return buffer;
}

// Each sample turns the one before by the angle of one sample's step (four multiplications instead
// of a sine), and every SINE_ANCHOR samples the turn starts again from valueAt's own sine, so that
// rounding cannot build up: the values stay as near the sine as valueAt's (whose phase loses a
// little as the sample number grows), within about 1e-11 of full scale.
template <typename T>
void Waveform::fillSine(T* out, unsigned long long first, unsigned int count) const {
    const double step = TWO_PI * settings.frequency / settings.sampleRate;
    const double cosStep = std::cos(step);
    const double sinStep = std::sin(step);
    const double peak = settings.amplitude * fullScale<T>();
    for (unsigned int anchor = 0; anchor < count; anchor += SINE_ANCHOR) {
        const double cycles =
            settings.frequency * static_cast<double>(first + anchor) / settings.sampleRate;
        const double angle = TWO_PI * (cycles - std::floor(cycles));
        double sine = std::sin(angle);
        double cosine = std::cos(angle);
        const unsigned int end = count - anchor < SINE_ANCHOR ? count : anchor + SINE_ANCHOR;
        for (unsigned int i = anchor; i < end; ++i) {
            out[i] = stored<T>(peak * sine);
            const double turned = sine * cosStep + cosine * sinStep;
            cosine = cosine * cosStep - sine * sinStep;
            sine = turned;
        }
    }
}

// Counts on from first's place in the counter's period, without a division per sample.
template <typename T>
void Waveform::fillCounter(T* out, unsigned long long first, unsigned int count) const {
    unsigned long long value = first % counterPeriod;
    for (unsigned int i = 0; i < count; ++i) {
        out[i] = stored<T>(static_cast<double>(value));
        value = value + 1 == counterPeriod ? 0 : value + 1;
    }
}

} // namespace tovansamples
