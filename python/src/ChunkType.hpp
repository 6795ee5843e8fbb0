#pragma once

#include <Python.h>

#include <pybind11/pybind11.h>

namespace tovanpython {

// The fields of a chunk as one native object: _tovancore.ChunkBase, the base of the package's
// tovancore.Chunk, which adds the methods. A read makes the package's Chunk here at the cost of
// one allocation, instead of a call of its __init__; the fields are member slots, read as fast
// as __slots__ are. Every field is a new reference, null only before it is set.
struct ChunkObject {
    PyObject ob_base; // PyObject_HEAD
    PyObject* samples;
    PyObject* time;     // seconds, or None
    PyObject* clock;    // the clock's name
    PyObject* rate;     // frames per second
    PyObject* gaps;     // a list of tovancore.Gap
    PyObject* overflow; // bool
    PyObject* end;      // bool
    PyObject* segments; // a list of (frame, time or NaN, clock, rate)
};

// The types a read makes: ChunkBase, and the package's Chunk and Gap once _frames has named them
// (set_chunk_types); a new interpreter that imports the module again sets them afresh.
class ChunkType {
public:
    // At the module's import: adds ChunkBase and set_chunk_types to it.
    static void bind(pybind11::module_& module);
    // A new chunk of the package's Chunk type (ChunkBase before _frames has named it), every
    // field null until set through fieldsOf.
    static pybind11::object make();
    static ChunkObject& fieldsOf(const pybind11::object& chunk) {
        return *reinterpret_cast<ChunkObject*>(chunk.ptr());
    }
    // tovancore.Gap(frame, lost, origin) (a tuple before _frames has named it).
    static pybind11::object gap(const pybind11::object& frame, const pybind11::object& lost,
                                const pybind11::object& origin);
};

} // namespace tovanpython
