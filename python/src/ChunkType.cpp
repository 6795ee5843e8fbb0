/*
 * Defines the native Python type whose instances are ChunkObject records, and makes those
 * instances. bind creates the type and must run first, since setChunkTypes checks against baseType
 * and make falls back to it. setChunkTypes then puts the package's own subclass and Gap in the
 * static pointers, which make and gap read at each call. All of it works on Python objects and
 * reference counts, so callers hold the interpreter's lock.
 */
#include "ChunkType.hpp"

#include <structmember.h>

#include <cstddef>

namespace py = pybind11;

namespace tovanpython {

namespace {

// Set at each import of the module (a new interpreter has new objects); kept for the process's
// life, never released: a chunk may outlive the module's own references to its type.
PyTypeObject* baseType = nullptr;
PyTypeObject* chunkType = nullptr;
PyObject* gapType = nullptr;

// Names each field's object to the cycle collector. A new field of ChunkObject belongs here and in
// clear, or a cycle through it is never freed. Py_VISIT skips null, so a chunk that is only partly
// set can be traversed.
int traverse(PyObject* self, visitproc visit, void* arg) {
    auto* const chunk = reinterpret_cast<ChunkObject*>(self);
    Py_VISIT(Py_TYPE(self)); // a heap type's instances hold it
    Py_VISIT(chunk->samples);
    Py_VISIT(chunk->time);
    Py_VISIT(chunk->clock);
    Py_VISIT(chunk->rate);
    Py_VISIT(chunk->gaps);
    Py_VISIT(chunk->overflow);
    Py_VISIT(chunk->end);
    Py_VISIT(chunk->segments);
    return 0;
}

// Py_CLEAR nulls the field before it drops the reference, so code run by that release never meets
// a dangling pointer. A second run, as when dealloc follows the collector, finds nulls and does
// nothing.
int clear(PyObject* self) {
    auto* const chunk = reinterpret_cast<ChunkObject*>(self);
    Py_CLEAR(chunk->samples);
    Py_CLEAR(chunk->time);
    Py_CLEAR(chunk->clock);
    Py_CLEAR(chunk->rate);
    Py_CLEAR(chunk->gaps);
    Py_CLEAR(chunk->overflow);
    Py_CLEAR(chunk->end);
    Py_CLEAR(chunk->segments);
    return 0;
}

// The samples go here, and with the last of them the device's buffer (see FramesStreams).
void dealloc(PyObject* self) {
    // Read first, because self is gone after tp_free. Untracking comes before clear so that the
    // collector does not visit a chunk being taken apart, and the type's reference goes last, as
    // tp_free is read from it.
    PyTypeObject* const type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// With T_OBJECT_EX, reading a field that is still null raises AttributeError instead of giving
// None.
#define TOVAN_CHUNK_MEMBER(name, field)                                                            \
    PyMemberDef { const_cast<char*>(name), T_OBJECT_EX, offsetof(ChunkObject, field), 0, nullptr }

PyMemberDef members[] = {
    TOVAN_CHUNK_MEMBER("samples", samples), TOVAN_CHUNK_MEMBER("time", time),
    TOVAN_CHUNK_MEMBER("clock", clock),     TOVAN_CHUNK_MEMBER("rate", rate),
    TOVAN_CHUNK_MEMBER("gaps", gaps),       TOVAN_CHUNK_MEMBER("overflow", overflow),
    TOVAN_CHUNK_MEMBER("end", end),         TOVAN_CHUNK_MEMBER("_segments", segments),
    PyMemberDef{nullptr, 0, 0, 0, nullptr}};

#undef TOVAN_CHUNK_MEMBER

PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
                       {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
                       {Py_tp_clear, reinterpret_cast<void*>(clear)},
                       {Py_tp_members, members},
                       {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
                       {Py_tp_doc, const_cast<char*>("The fields of a tovancore.Chunk.")},
                       {0, nullptr}};

PyType_Spec chunkTypeShape{"tovancore._tovancore.ChunkBase", static_cast<int>(sizeof(ChunkObject)),
                           0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, slots};

// Called by tovancore._frames once its Chunk (a subclass of ChunkBase that adds no field) and
// Gap exist.
void setChunkTypes(const py::type& chunk, const py::object& gap) {
    // make allocates by this type and fieldsOf casts the result to ChunkObject, so the layout must
    // be the base's. A subclass with non-empty __slots__ has a larger tp_basicsize and is refused.
    if (!PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(chunk.ptr()), baseType) ||
        reinterpret_cast<PyTypeObject*>(chunk.ptr())->tp_basicsize != baseType->tp_basicsize) {
        throw py::type_error("set_chunk_types takes a subclass of ChunkBase with no field added");
    }
    if (!PyCallable_Check(gap.ptr())) {
        throw py::type_error("set_chunk_types takes Gap's type");
    }
    // Assigned only after both checks, so a refused call leaves the earlier pair in use.
    chunkType = reinterpret_cast<PyTypeObject*>(chunk.inc_ref().ptr());
    gapType = gap.inc_ref().ptr();
}

} // namespace

void ChunkType::bind(py::module_& module) {
    PyObject* const made = PyType_FromSpec(&chunkTypeShape);
    if (made == nullptr) {
        throw py::error_already_set();
    }
    baseType = reinterpret_cast<PyTypeObject*>(made);
    // Types named in an earlier interpreter must not be used in this one: until set_chunk_types
    // runs again, make gives a ChunkBase and gap a tuple.
    chunkType = nullptr;
    gapType = nullptr;
    module.add_object("ChunkBase", py::reinterpret_borrow<py::object>(made));
    module.def("set_chunk_types", &setChunkTypes, py::arg("chunk"), py::arg("gap"),
               "Names the package's Chunk and Gap, the types a read makes.");
}

py::object ChunkType::make() {
    PyTypeObject* const type = chunkType != nullptr ? chunkType : baseType;
    // Allocating directly passes over tp_new and __init__. The memory comes zeroed, which is what
    // makes every field null.
    PyObject* const made = type->tp_alloc(type, 0);
    if (made == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(made);
}

py::object ChunkType::gap(const py::object& frame, const py::object& lost,
                          const py::object& origin) {
    if (gapType == nullptr) {
        return py::make_tuple(frame, lost, origin);
    }
    return py::reinterpret_borrow<py::object>(gapType)(frame, lost, origin);
}

} // namespace tovanpython
