#pragma once

#include <Python.h>

namespace tovanpython {

// Gives the interpreter's lock back for the life of the object, as pybind11's gil_scoped_release
// does, but passes the ExitGate both ways: a thread that comes back while the interpreter ends
// parks there instead of being unwound through this destructor. Default-constructible, so that it
// also serves as a pybind11 call guard.
class Unlocked {
public:
    Unlocked();
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;
    ~Unlocked();

private:
    PyThreadState* state;
};

} // namespace tovanpython
