#pragma once

#include <pybind11/pybind11.h>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

namespace tovanpython {

// Runs body (which returns a pybind11::object) for a function that Python calls straight
// (METH_FASTCALL), without pybind11's dispatcher, and turns what it throws into a Python error as
// the dispatcher does: a Python error as it is, anything else through the translators registered
// with pybind11 (the package's for library errors, then pybind11's own). A thread's forced unwind
// passes on. Returns a new reference, or null with the error set.
template <class Body>
PyObject* nativeCall(Body body) noexcept(false) {
    try {
        return body().release().ptr();
    } catch (pybind11::error_already_set& error) {
        error.restore();
        return nullptr;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        if (pybind11::detail::apply_exception_translators(
                pybind11::detail::get_local_internals().registered_exception_translators) ||
            pybind11::detail::apply_exception_translators(
                pybind11::detail::get_internals().registered_exception_translators)) {
            return nullptr;
        }
        PyErr_SetString(PyExc_SystemError, "an exception escaped every exception translator");
        return nullptr;
    }
}

} // namespace tovanpython
