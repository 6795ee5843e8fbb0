// Under ThreadSanitizer: libjack is not instrumented, and a JACK client whose server went away
// (AudioServerGone) is never closed, since PortAudio's close waits on the server for good; the
// threads libjack made for it end unjoined. Only thread leaks whose thread libjack made are
// suppressed: races and every other report, in our code or any library's, are still reported.
#if defined(TOVAN_TSAN_JACK)

extern "C" const char* __tsan_default_suppressions() { return "thread:libjack.so\n"; }

#endif
