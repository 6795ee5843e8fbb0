#pragma once

#include <tovancore/export.hpp>

extern "C" {
// The library's version, four decimal numbers separated by dots ("1.0.0.0").
TOVANCORE_API extern const char* const tovancore_version;
// The date of the build, "Mmm dd yyyy" (11 characters, the day padded with a blank).
TOVANCORE_API extern const char* const tovancore_build_date;
}
