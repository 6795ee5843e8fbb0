/*
 * Defines the version text, with a fallback when the build sets none, and the compile date.
 */
#include <tovancore/version.hpp>

#ifndef TOVANCORE_VERSION_TEXT
#define TOVANCORE_VERSION_TEXT "0.0.0.0"
#endif

extern "C" {
const char* const tovancore_version = TOVANCORE_VERSION_TEXT;
const char* const tovancore_build_date = __DATE__;
}
