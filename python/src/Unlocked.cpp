/*
 * Gives the lock up before entering the gate and retakes it between leave() and retaken(), parking
 * when refused.
 */
#include "Unlocked.hpp"

#include "ExitGate.hpp"

namespace tovanpython {

Unlocked::Unlocked() : state(PyEval_SaveThread()) {
    if (!ExitGate::instance().enter()) {
        ExitGate::park();
    }
}

Unlocked::~Unlocked() {
    ExitGate& gate = ExitGate::instance();
    if (!gate.leave()) {
        ExitGate::park();
    }
    PyEval_RestoreThread(state);
    gate.retaken();
}

} // namespace tovanpython
