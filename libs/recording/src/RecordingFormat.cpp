/*
 * Holds what the sample formats and start times of recordings have in common: sizes and names of
 * formats, the current time, and its ISO 8601 text in UTC. Times are nanoseconds since 1970 and
 * may be negative, so the conversion rounds down at each step, from nanoseconds to seconds to
 * days, before civilFromDays finds the date.
 */
#include <tovanrecording/RecordingFormat.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace tovanrecording {

std::size_t sampleSize(SampleFormat format) {
    switch (format) {
    case SampleFormat::FLOAT64:
        return sizeof(double);
    case SampleFormat::FLOAT32:
        return sizeof(float);
    case SampleFormat::INT32:
        return sizeof(std::int32_t);
    case SampleFormat::INT16:
        return sizeof(std::int16_t);
    }
    return 0;
}

const char* sampleFormatName(SampleFormat format) { return tovandevkit::elementTypeName(format); }

bool parseSampleFormat(const std::string& name, SampleFormat& format) {
    // Compares with the names that sampleFormatName gives, so a written name reads back. The match
    // is exact, and format stays unchanged when there is none.
    for (const SampleFormat known :
         {SampleFormat::FLOAT64, SampleFormat::FLOAT32, SampleFormat::INT32, SampleFormat::INT16}) {
        if (name == sampleFormatName(known)) {
            format = known;
            return true;
        }
    }
    return false;
}

namespace {

// Days since 1970-01-01 to a civil date of the proleptic Gregorian calendar, by eras of 400
// years (146097 days), each starting on 1 March so that the leap day ends its year.
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    // Moves day 0 from 1970-01-01 to 0000-03-01, the start of an era.
    days += 719468;
    // Division rounds toward zero, so negative days are shifted first: day -1 falls in era -1, not
    // 0.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March on have 153 days together. For 1970-01-01 dayOfYear is 306, which
    // gives monthIndex 10, day 1 and month 1.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February end a year that began in March, so they belong to the next civil year.
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

std::string isoTimeOf(long long nanoseconds) {
    constexpr long long PER_SECOND = 1000000000LL;
    constexpr long long PER_DAY = 86400LL;
    long long seconds = nanoseconds / PER_SECOND;
    long long fraction = nanoseconds % PER_SECOND;
    // Rounds down for times before 1970: -1 becomes second -1 with a fraction of 999999999, then
    // day -1 with second 86399, which prints as 1969-12-31T23:59:59.999999999Z.
    if (fraction < 0) {
        fraction += PER_SECOND;
        --seconds;
    }
    long long days = seconds / PER_DAY;
    long long secondOfDay = seconds % PER_DAY;
    if (secondOfDay < 0) {
        secondOfDay += PER_DAY;
        --days;
    }
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    // Ample: nanoseconds in a long long reach about 292 years either side of 1970, so the year has
    // four digits and the text 30 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%09lldZ", year, month,
                  day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, fraction);
    return text;
}

long long nanosecondsNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
}

} // namespace tovanrecording
