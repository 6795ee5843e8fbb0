#pragma once

// TOVANCORE_API marks what the shared library exports: the client classes and the version
// constants. Everything else in the library is hidden. TOVANCORE_STATIC is defined for the
// internal static build, in which nothing needs marking.
#if defined(TOVANCORE_STATIC)
#define TOVANCORE_API
#elif defined(_WIN32)
#if defined(TOVANCORE_BUILDING)
#define TOVANCORE_API __declspec(dllexport)
#else
#define TOVANCORE_API __declspec(dllimport)
#endif
#else
#define TOVANCORE_API __attribute__((visibility("default")))
#endif
