// Under ThreadSanitizer: the suppressions of tsan-zeromq.supp for this test program, and for the
// programs it starts (tovan-serve, tovan-stream) through TSAN_OPTIONS, which they inherit.
#if defined(TOVAN_TSAN_SUPPRESSIONS)

#include <cstdlib>
#include <string>

extern "C" const char* __tsan_default_suppressions() { return "race:libzmq.so\n"; }

namespace {

struct ChildSuppressions {
    ChildSuppressions() {
        const char* const options = std::getenv("TSAN_OPTIONS");
        std::string value = options != nullptr ? options : "";
        value += std::string(value.empty() ? "" : ":") + "suppressions=" + TOVAN_TSAN_SUPPRESSIONS;
        setenv("TSAN_OPTIONS", value.c_str(), 1);
    }
} childSuppressions;

} // namespace

#endif
