#pragma once

// Marks what the bench support library shares with the bench programs and the bench modules.
#if defined(_WIN32)
#if defined(TOVAN_BENCH_BUILDING)
#define TOVAN_BENCH_API __declspec(dllexport)
#else
#define TOVAN_BENCH_API __declspec(dllimport)
#endif
#else
#define TOVAN_BENCH_API __attribute__((visibility("default")))
#endif
