#include "FramesStreams.hpp"

#include "ChannelHandle.hpp"
#include "ChunkType.hpp"
#include "ExitGate.hpp"
#include "FrameReader.hpp"
#include "NativeCall.hpp"
#include "Unlocked.hpp"
#include "Waits.hpp"

#include <tovandevkit/FrameBlock.hpp>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace py = pybind11;

namespace tovanpython {

namespace {

using tovandevkit::ElementType;
using tovandevkit::FrameBlock;

std::size_t bytesOf(ElementType type) {
    switch (type) {
    case ElementType::FLOAT64:
        return sizeof(double);
    case ElementType::FLOAT32:
        return sizeof(float);
    case ElementType::INT32:
        return sizeof(std::int32_t);
    case ElementType::INT16:
        return sizeof(std::int16_t);
    }
    return 0;
}

// The element type of a real numpy dtype the devkit knows; TypeError for any other.
ElementType elementTypeOf(const py::dtype& dtype) {
    if (dtype.equal(py::dtype::of<double>())) {
        return ElementType::FLOAT64;
    }
    if (dtype.equal(py::dtype::of<float>())) {
        return ElementType::FLOAT32;
    }
    if (dtype.equal(py::dtype::of<std::int32_t>())) {
        return ElementType::INT32;
    }
    if (dtype.equal(py::dtype::of<std::int16_t>())) {
        return ElementType::INT16;
    }
    throw py::type_error("write takes samples of float64, float32, int32 or int16 (or complex64, "
                         "complex128), not " +
                         py::str(static_cast<const py::handle&>(dtype)).cast<std::string>());
}

// numpy's type numbers of what a read hands out, and the names a chunk says. Set at each import of
// the module (a new interpreter has new objects); the names are kept for the process's life.
struct ReadTypes {
    int float64 = 0;
    int float32 = 0;
    int int32 = 0;
    int int16 = 0;
    int complex64 = 0;
    int complex128 = 0;
    PyObject* clockNames[4] = {};
    PyObject* originNames[4] = {};
};
ReadTypes readTypes;

const char* const CLOCK_NAMES[] = {"unknown", "host_monotonic", "system", "device"};
const char* const ORIGIN_NAMES[] = {"unknown", "device", "host_queue", "network"};

void setReadTypes() {
    readTypes.float64 = py::dtype::of<double>().num();
    readTypes.float32 = py::dtype::of<float>().num();
    readTypes.int32 = py::dtype::of<std::int32_t>().num();
    readTypes.int16 = py::dtype::of<std::int16_t>().num();
    readTypes.complex64 = py::dtype("complex64").num();
    readTypes.complex128 = py::dtype("complex128").num();
    for (unsigned int index = 0; index < 4; ++index) {
        readTypes.clockNames[index] = PyUnicode_InternFromString(CLOCK_NAMES[index]);
        readTypes.originNames[index] = PyUnicode_InternFromString(ORIGIN_NAMES[index]);
        if (readTypes.clockNames[index] == nullptr || readTypes.originNames[index] == nullptr) {
            throw py::error_already_set();
        }
    }
}

int typeNumberOf(ElementType type) {
    switch (type) {
    case ElementType::FLOAT32:
        return readTypes.float32;
    case ElementType::INT32:
        return readTypes.int32;
    case ElementType::INT16:
        return readTypes.int16;
    case ElementType::FLOAT64:
        break;
    }
    return readTypes.float64;
}

py::object clockName(tovandevkit::SampleClock clock) {
    const auto index = static_cast<unsigned int>(clock);
    return py::reinterpret_borrow<py::object>(readTypes.clockNames[index < 4 ? index : 0]);
}

py::object originName(tovandevkit::GapOrigin origin) {
    const auto index = static_cast<unsigned int>(origin);
    return py::reinterpret_borrow<py::object>(readTypes.originNames[index < 4 ? index : 0]);
}

// The array's layout for blocks of this shape: real channels as (frames, channels); complex
// floats as numpy's complex type, (frames, channels); complex integers, which numpy has no type
// for, as (frames, channels, 2) pairs, in-phase first.
struct Layout {
    int typeNumber;
    int dimensions;
    Py_intptr_t shape[3];
    std::size_t frameBytes;
};

Layout layoutOf(const FrameBlock& shape, std::size_t frames) {
    Layout layout{typeNumberOf(shape.elementType),
                  2,
                  {static_cast<Py_intptr_t>(frames), static_cast<Py_intptr_t>(shape.channels), 2},
                  bytesOf(shape.elementType) * shape.valuesPerFrame()};
    if (shape.complexSamples) {
        if (shape.elementType == ElementType::FLOAT32) {
            layout.typeNumber = readTypes.complex64;
        } else if (shape.elementType == ElementType::FLOAT64) {
            layout.typeNumber = readTypes.complex128;
        } else {
            layout.dimensions = 3;
        }
    }
    return layout;
}

// What an array that views a block's samples holds: the block, and the channel, whose device
// module and converter module run the block's release (the block goes first).
struct BlockHold {
    std::shared_ptr<ChannelHandle> channel;
    SharedBlock block;
};

void dropHold(PyObject* capsule) {
    delete static_cast<BlockHold*>(PyCapsule_GetPointer(capsule, nullptr));
}

// A C-contiguous array of layout at data, read-only; null data: numpy's own memory, writable
// (numpy then reads flags 0 as C order).
py::object arrayOf(const Layout& layout, const void* data) {
    const auto& numpy = py::detail::npy_api::get();
    PyObject* const descriptor = numpy.PyArray_DescrFromType_(layout.typeNumber);
    if (descriptor == nullptr) {
        throw py::error_already_set();
    }
    // Takes descriptor, also when it fails.
    PyObject* const array =
        numpy.PyArray_NewFromDescr_(numpy.PyArray_Type_, descriptor, layout.dimensions,
                                    layout.shape, nullptr, const_cast<void*>(data), 0, nullptr);
    if (array == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(array);
}

// A read-only view of frames at first, which holds the block and the channel until numpy drops
// it.
py::object viewOf(const Layout& layout, const unsigned char* first,
                  const std::shared_ptr<ChannelHandle>& channel, const SharedBlock& block) {
    py::object view = arrayOf(layout, first);
    auto hold = std::make_unique<BlockHold>(BlockHold{channel, block});
    PyObject* const capsule = PyCapsule_New(hold.get(), nullptr, dropHold);
    if (capsule == nullptr) {
        throw py::error_already_set();
    }
    static_cast<void>(hold.release());
    // Takes the capsule, also when it fails.
    if (py::detail::npy_api::get().PyArray_SetBaseObject_(view.ptr(), capsule) != 0) {
        throw py::error_already_set();
    }
    return view;
}

// The samples of pieces as one array: a view of the block's own samples, which the array holds
// until it is dropped, when they come from one block; otherwise a copy of each piece, in order.
// A view is read-only: the samples are the device's.
py::object samplesOf(const std::vector<FramePiece>& pieces, const FrameBlock& lastShape,
                     const std::shared_ptr<ChannelHandle>& channel) {
    const FramePiece* onlyFilled = nullptr;
    std::size_t filled = 0;
    std::size_t frames = 0;
    for (const FramePiece& piece : pieces) {
        if (piece.frames != 0) {
            onlyFilled = filled == 0 ? &piece : nullptr;
            ++filled;
            frames += piece.frames;
        }
    }
    const FrameBlock* shape = &lastShape;
    for (const FramePiece& piece : pieces) {
        if (piece.frames != 0) {
            shape = piece.block.get();
            break;
        }
    }
    const Layout layout = layoutOf(*shape, frames);
    if (onlyFilled != nullptr) {
        const auto* first = static_cast<const unsigned char*>(onlyFilled->block->samples) +
                            onlyFilled->firstFrame * layout.frameBytes;
        return viewOf(layout, first, channel, onlyFilled->block);
    }
    py::object copy = arrayOf(layout, nullptr);
    auto* into = reinterpret_cast<unsigned char*>(py::detail::array_proxy(copy.ptr())->data);
    for (const FramePiece& piece : pieces) {
        const std::size_t bytes = piece.frames * layout.frameBytes;
        if (bytes != 0) {
            std::memcpy(into,
                        static_cast<const unsigned char*>(piece.block->samples) +
                            piece.firstFrame * layout.frameBytes,
                        bytes);
            into += bytes;
        }
    }
    return copy;
}

// A list of size items, to be set with PyList_SET_ITEM.
py::list listOf(std::size_t size) {
    PyObject* const list = PyList_New(static_cast<Py_ssize_t>(size));
    if (list == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::list>(list);
}

py::object floatOf(double value) {
    return py::reinterpret_steal<py::object>(PyFloat_FromDouble(value));
}

py::object sizeOf(std::size_t value) {
    return py::reinterpret_steal<py::object>(PyLong_FromSize_t(value));
}

void setItem(const py::object& list, std::size_t index, py::object item) {
    if (!item) {
        throw py::error_already_set();
    }
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(index), item.release().ptr());
}

// The time in seconds of a piece's first frame, NaN when the device gave none.
double timeOf(const FramePiece& piece) {
    const tovandevkit::SampleDescription& said = piece.block->description;
    if (said.firstSampleClock == tovandevkit::SampleClock::UNKNOWN ||
        (piece.firstFrame != 0 && !(said.sampleRate > 0.0))) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(said.firstSampleTime) / 1e9 +
           (piece.firstFrame == 0 ? 0.0 : piece.firstFrame / said.sampleRate);
}

// A tovancore.Chunk of pieces: samples; time, clock and rate of the first run of frames;
// segments (frame, time in seconds or NaN, clock, rate) for each block's run of frames, None
// for a single run, which time, clock and rate say; gaps (frame, lost samples or None, origin)
// for each block that begins with one; overflow and end.
py::object chunkOf(const std::vector<FramePiece>& pieces, const FrameBlock& lastShape,
                   const std::shared_ptr<ChannelHandle>& channel) {
    std::size_t runs = 0;
    std::size_t gapCount = 0;
    const FramePiece* firstRun = nullptr;
    for (const FramePiece& piece : pieces) {
        if (piece.frames != 0) {
            firstRun = firstRun == nullptr ? &piece : firstRun;
            ++runs;
        }
        gapCount += piece.beginsBlock() && piece.block->description.gapBefore ? 1 : 0;
    }
    py::object segments = runs == 1 ? py::object(py::none()) : py::object(listOf(runs));
    py::list gaps = listOf(gapCount);
    bool overflow = false;
    bool end = false;
    std::size_t at = 0;
    std::size_t run = 0;
    std::size_t gap = 0;
    for (const FramePiece& piece : pieces) {
        const tovandevkit::SampleDescription& said = piece.block->description;
        if (piece.beginsBlock()) {
            if (said.gapBefore) {
                const py::object lost =
                    said.lostCount == tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN
                        ? py::object(py::none())
                        : py::object(py::int_(said.lostCount));
                setItem(gaps, gap++, ChunkType::gap(sizeOf(at), lost, originName(said.gapOrigin)));
            }
            overflow = overflow || said.deviceOverflow;
        }
        if (piece.frames != 0 && runs > 1) {
            setItem(segments, run++,
                    py::make_tuple(sizeOf(at), floatOf(timeOf(piece)),
                                   clockName(said.firstSampleClock), floatOf(said.sampleRate)));
        }
        end = end || (said.endOfStream && piece.endsBlock());
        at += piece.frames;
    }
    py::object chunk = ChunkType::make();
    ChunkObject& fields = ChunkType::fieldsOf(chunk);
    fields.samples = samplesOf(pieces, lastShape, channel).release().ptr();
    if (firstRun != nullptr) {
        const tovandevkit::SampleDescription& said = firstRun->block->description;
        const double time = timeOf(*firstRun);
        fields.time = std::isnan(time) ? py::none().release().ptr() : floatOf(time).release().ptr();
        fields.clock = clockName(said.firstSampleClock).release().ptr();
        fields.rate = floatOf(said.sampleRate).release().ptr();
    } else {
        fields.time = py::none().release().ptr();
        fields.clock = clockName(tovandevkit::SampleClock::UNKNOWN).release().ptr();
        fields.rate = floatOf(0.0).release().ptr();
    }
    if (fields.time == nullptr || fields.rate == nullptr) {
        throw py::error_already_set();
    }
    fields.gaps = gaps.release().ptr();
    fields.overflow = py::bool_(overflow).release().ptr();
    fields.end = py::bool_(end).release().ptr();
    fields.segments = segments.release().ptr();
    return chunk;
}

// The channel's input on the frames contract as Python sees it; keeps the channel alive. After
// term it answers from what is held, without the library's calls that may reach the device.
class FramesInputStream {
public:
    explicit FramesInputStream(std::shared_ptr<ChannelHandle> channel)
        : channel(std::move(channel)), stream(*this->channel->input()), reader(stream) {}

    bool waitForData(unsigned int count, std::optional<double> timeout) {
        channel->checkProcess();
        const std::size_t held = reader.heldValues();
        if (held >= count) {
            return true;
        }
        if (channel->isTermed()) {
            isEndless(timeout);
            return queueMeets(count, held + stream.getDataAvailable(), stream.getDataLimit());
        }
        const unsigned int missing = count - static_cast<unsigned int>(held);
        return waitInSlices(*channel, timeout,
                            [&](double seconds) { return stream.waitForData(missing, seconds); });
    }

    // Waits up to timeout for frames frames (None: the rest of the next block), then takes what
    // is there of one shape, at most that many, as a tovancore.Chunk.
    py::object readChunk(std::optional<std::size_t> frames, std::optional<double> timeout) {
        channel->checkProcess();
        const bool endless = isEndless(timeout);
        if (!channel->isTermed()) {
            gather(frames.value_or(1), endless ? std::nullopt : timeout);
        }
        const std::size_t wanted = frames ? *frames : reader.frontFrames();
        FrameBlock lastShape;
        const std::vector<FramePiece> pieces = reader.take(wanted, lastShape);
        return chunkOf(pieces, lastShape, channel);
    }

    unsigned int dataAvailable() {
        channel->checkProcess();
        return stream.getDataAvailable() + static_cast<unsigned int>(reader.heldValues());
    }
    unsigned int limit() {
        channel->checkProcess();
        return stream.getDataLimit();
    }
    bool deviceDone() {
        channel->checkProcess();
        if (channel->isTermed()) {
            return true;
        }
        const Unlocked unlocked;
        return stream.isDeviceDone();
    }
    // Releases what is queued and every block held.
    void flush() {
        channel->checkProcess();
        const Unlocked unlocked;
        reader.discard();
        stream.flush();
    }

private:
    // A synchronous stream's read asks the device, which may block: without the interpreter's
    // lock. A pumped stream's read only takes what the queue holds, under the pipe's lock, which
    // no thread holds while it waits for the interpreter's: with it, which spares two hand-overs
    // of that lock per read; but not once the interpreter's exit has begun, which ends the
    // channels as the only thread in the library: then through the gate, which parks it.
    FrameReader::Filled fillUnlocked(std::size_t frames) {
        if (stream.getDataLimit() != 0 && !ExitGate::instance().isClosing()) {
            return reader.fill(frames);
        }
        const Unlocked unlocked;
        return reader.fill(frames);
    }

    // Takes what is queued, and waits for more, until frames frames are held (or the stream ends
    // or changes shape before them), timeout seconds (None: no end) pass, close or term ends the
    // wait, or the device is done. The timeout runs from the call; a pumped stream's takes never
    // block, so there the clock is read only once a wait begins: a read that finds its frames
    // queued neither waits, nor reads the clock, nor gives the interpreter's lock away.
    void gather(std::size_t frames, std::optional<double> timeout) {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (stream.getDataLimit() == 0) {
            deadline = deadlineOf(timeout); // the device's read may take a while
        }
        for (;;) {
            FrameReader::Filled filled = fillUnlocked(frames);
            while (filled == FrameReader::Filled::TOOK) {
                filled = fillUnlocked(frames);
            }
            if (filled == FrameReader::Filled::COMPLETE) {
                return;
            }
            if (!deadline) {
                deadline = deadlineOf(timeout);
            }
            const std::size_t perFrame = std::max(1u, reader.lastValuesPerFrame());
            const std::size_t held = reader.heldValues();
            const std::size_t needed = frames * perFrame;
            const auto missing = static_cast<unsigned int>(std::min<std::size_t>(
                needed > held ? needed - held : 1, std::numeric_limits<unsigned int>::max()));
            if (!waitUntil(*channel, *deadline,
                           [&](double seconds) { return stream.waitForData(missing, seconds); })) {
                return;
            }
            if (fillUnlocked(frames) != FrameReader::Filled::TOOK) {
                return; // complete, or the device is done: nothing more comes
            }
        }
    }

    std::shared_ptr<ChannelHandle> channel;
    tovancore::InputStream& stream;
    FrameReader reader;
};

// FramesInputStream.read_chunk as a function that Python calls straight, without pybind11's
// dispatcher, which costs a read more than the rest of its own work: reader() hands it out bound
// to the stream, which it keeps alive. Takes (frames, timeout) by position, each None or a number
// (the package has checked them).
class DirectRead {
public:
    static py::object bound(const py::object& stream) {
        auto held = std::make_unique<Held>(Held{stream.cast<FramesInputStream*>(), stream});
        PyObject* const capsule = PyCapsule_New(held.get(), nullptr, drop);
        if (capsule == nullptr) {
            throw py::error_already_set();
        }
        static_cast<void>(held.release());
        const py::object self = py::reinterpret_steal<py::object>(capsule);
        PyObject* const function = PyCFunction_NewEx(&definition, self.ptr(), nullptr);
        if (function == nullptr) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::object>(function);
    }

private:
    static PyObject* call(PyObject* self, PyObject* const* arguments, Py_ssize_t count) {
        return nativeCall([&] {
            if (count != 2) {
                throw py::type_error("read_chunk takes (frames, timeout)");
            }
            auto* const held = static_cast<Held*>(PyCapsule_GetPointer(self, nullptr));
            if (held == nullptr) {
                throw py::error_already_set();
            }
            return held->stream->readChunk(framesOf(arguments[0]), timeoutOf(arguments[1]));
        });
    }

    static std::optional<std::size_t> framesOf(PyObject* value) {
        if (value == Py_None) {
            return std::nullopt;
        }
        if (!PyLong_Check(value) || PyBool_Check(value)) {
            throw py::type_error("frames must be None or a whole number of frames");
        }
        const std::size_t frames = PyLong_AsSize_t(value);
        if (frames == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) {
            throw py::error_already_set();
        }
        return frames;
    }

    static std::optional<double> timeoutOf(PyObject* value) {
        if (value == Py_None) {
            return std::nullopt;
        }
        if (!PyFloat_Check(value) && (!PyLong_Check(value) || PyBool_Check(value))) {
            throw py::type_error("timeout must be None or a number of seconds");
        }
        const double seconds = PyFloat_AsDouble(value);
        if (seconds == -1.0 && PyErr_Occurred() != nullptr) {
            throw py::error_already_set();
        }
        return seconds;
    }

    // With the interpreter's lock, whenever the function goes.
    static void drop(PyObject* capsule) {
        delete static_cast<Held*>(PyCapsule_GetPointer(capsule, nullptr));
    }

    // What the function is bound to.
    struct Held {
        FramesInputStream* stream;
        py::object owner; // the Python object of stream
    };

    static PyMethodDef definition;
};

PyMethodDef DirectRead::definition = {
    "read_chunk", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(DirectRead::call)),
    METH_FASTCALL, "Waits for frames frames, then takes at most that many of one shape."};

// _tovancore.FramesReadBase, the base of the package's FramesInputStream: its read_chunk takes the
// common read (frames a whole number or None, timeout seconds or None, no dtype, and a channel
// with nothing to hand events, data or an error to) straight to the native read, and hands any
// other to the package's _read_chunk_checked, which checks it and reads. bind(native, channel)
// names the native stream and the channel (a weak reference) once.
class FramesReadBase {
public:
    static void bind(py::module_& module) {
        PyObject* const made = PyType_FromSpec(&typeShape);
        if (made == nullptr) {
            throw py::error_already_set();
        }
        names = Names{PyUnicode_InternFromString("on_data"), PyUnicode_InternFromString("on_event"),
                      PyUnicode_InternFromString("_callback_error"),
                      PyUnicode_InternFromString("_read_chunk_checked")};
        if (names.onData == nullptr || names.onEvent == nullptr || names.callbackError == nullptr ||
            names.checked == nullptr) {
            throw py::error_already_set();
        }
        module.add_object("FramesReadBase", py::reinterpret_steal<py::object>(made));
    }

private:
    struct Object {
        PyObject ob_base; // PyObject_HEAD
        FramesInputStream* native;
        PyObject* owner;   // the Python object of native
        PyObject* channel; // a weak reference to the package's Channel
    };
    struct Names {
        PyObject* onData;
        PyObject* onEvent;
        PyObject* callbackError;
        PyObject* checked;
    };

    static PyObject* bindStream(PyObject* self, PyObject* const* arguments, Py_ssize_t count) {
        return nativeCall([&] {
            if (count != 2 || !PyWeakref_CheckRef(arguments[1])) {
                throw py::type_error("_bind takes (native stream, weak reference to the channel)");
            }
            auto* const object = reinterpret_cast<Object*>(self);
            FramesInputStream* const native =
                py::reinterpret_borrow<py::object>(arguments[0]).cast<FramesInputStream*>();
            Py_INCREF(arguments[0]);
            Py_INCREF(arguments[1]);
            Py_XSETREF(object->owner, arguments[0]);
            Py_XSETREF(object->channel, arguments[1]);
            object->native = native;
            return py::object(py::none());
        });
    }

    static PyObject* readChunk(PyObject* self, PyObject* const* arguments, Py_ssize_t count,
                               PyObject* keywords) {
        PyObject* frames = count > 0 ? arguments[0] : Py_None;
        PyObject* timeout = count > 1 ? arguments[1] : Py_None;
        PyObject* dtype = count > 2 ? arguments[2] : Py_None;
        bool direct = count <= 3 && keywords == nullptr;
        if (keywords != nullptr) {
            direct = count <= 3 &&
                     takeKeywords(arguments + count, keywords, count, frames, timeout, dtype);
        }
        auto* const object = reinterpret_cast<Object*>(self);
        if (direct && object->native != nullptr && dtype == Py_None && isCount(frames) &&
            isSeconds(timeout)) {
            int routed = isRouted(object->channel);
            if (routed < 0) {
                return nullptr;
            }
            if (routed == 0) {
                return nativeCall(
                    [&] { return object->native->readChunk(countOf(frames), secondsOf(timeout)); });
            }
        }
        // Anything else goes to the package's checks; arguments that are no read's go as given,
        // for Python to say what is wrong with them.
        if (!direct) {
            const Py_ssize_t given = count + (keywords != nullptr ? PyTuple_GET_SIZE(keywords) : 0);
            std::vector<PyObject*> call{self};
            call.insert(call.end(), arguments, arguments + given);
            return PyObject_VectorcallMethod(names.checked, call.data(),
                                             static_cast<std::size_t>(1 + count), keywords);
        }
        PyObject* const call[] = {self, frames, timeout, dtype};
        return PyObject_VectorcallMethod(names.checked, call, 4, nullptr);
    }

    // Sets what the keywords name; false for a name read_chunk has not, or one given twice (also
    // by position, as None: positional arguments are the first given of frames, timeout, dtype).
    static bool takeKeywords(PyObject* const* values, PyObject* keywords, Py_ssize_t positional,
                             PyObject*& frames, PyObject*& timeout, PyObject*& dtype) {
        bool given[3] = {positional > 0, positional > 1, positional > 2};
        PyObject** const fields[3] = {&frames, &timeout, &dtype};
        static const char* const NAMES[3] = {"frames", "timeout", "dtype"};
        for (Py_ssize_t index = 0; index < PyTuple_GET_SIZE(keywords); ++index) {
            PyObject* const name = PyTuple_GET_ITEM(keywords, index);
            std::size_t field = 0;
            while (field < 3 && PyUnicode_CompareWithASCIIString(name, NAMES[field]) != 0) {
                ++field;
            }
            if (field == 3 || given[field]) {
                return false;
            }
            given[field] = true;
            *fields[field] = values[index];
        }
        return true;
    }

    static bool isCount(PyObject* value) {
        if (value == Py_None) {
            return true;
        }
        if (!PyLong_CheckExact(value)) {
            return false;
        }
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        return overflow == 0 && number >= 0 && number <= 0xFFFFFFFFLL;
    }

    static bool isSeconds(PyObject* value) {
        return value == Py_None || (PyFloat_CheckExact(value) && PyFloat_AS_DOUBLE(value) >= 0.0);
    }

    static std::optional<std::size_t> countOf(PyObject* value) {
        if (value == Py_None) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(PyLong_AsLongLong(value));
    }

    static std::optional<double> secondsOf(PyObject* value) {
        if (value == Py_None) {
            return std::nullopt;
        }
        return PyFloat_AS_DOUBLE(value);
    }

    // 1 when the channel has on_data, on_event or a kept error to raise, 0 when it has none or
    // is gone, -1 with an error set.
    static int isRouted(PyObject* reference) {
        PyObject* const channel = PyObject_CallNoArgs(reference);
        if (channel == nullptr) {
            return -1;
        }
        int routed = 0;
        if (channel != Py_None) {
            for (PyObject* const name : {names.onData, names.onEvent, names.callbackError}) {
                PyObject* const value = PyObject_GetAttr(channel, name);
                if (value == nullptr) {
                    routed = -1;
                    break;
                }
                const bool set = value != Py_None;
                Py_DECREF(value);
                if (set) {
                    routed = 1;
                    break;
                }
            }
        }
        Py_DECREF(channel);
        return routed;
    }

    static int traverse(PyObject* self, visitproc visit, void* arg) {
        auto* const object = reinterpret_cast<Object*>(self);
        Py_VISIT(Py_TYPE(self));
        Py_VISIT(object->owner);
        Py_VISIT(object->channel);
        return 0;
    }

    static int clear(PyObject* self) {
        auto* const object = reinterpret_cast<Object*>(self);
        object->native = nullptr;
        Py_CLEAR(object->owner);
        Py_CLEAR(object->channel);
        return 0;
    }

    static void dealloc(PyObject* self) {
        PyTypeObject* const type = Py_TYPE(self);
        PyObject_GC_UnTrack(self);
        clear(self);
        type->tp_free(self);
        Py_DECREF(type);
    }

    static Names names;
    static PyMethodDef methods[];
    static PyType_Slot slots[];
    static PyType_Spec typeShape;
};

FramesReadBase::Names FramesReadBase::names{};

PyMethodDef FramesReadBase::methods[] = {
    {"read_chunk",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FramesReadBase::readChunk)),
     METH_FASTCALL | METH_KEYWORDS,
     "read_chunk($self, /, frames=None, timeout=None, dtype=None)\n--\n\n"
     "Waits up to timeout seconds (None: no end) until frames frames have arrived (None: the "
     "next device buffer), the stream ends, or close or term ends the wait, and returns them as "
     "a Chunk: at most frames frames, fewer when the wait ended otherwise or the device changed "
     "the shape of its samples (the next read begins with the new shape). samples are in the "
     "device's dtype unless dtype names another (float32, float64, int16, int32, complex64), "
     "converted as the frames converter converts (+-1.0 is an integer type's full scale). "
     "Frames of one device buffer in its own dtype are that buffer's samples, not a copy, "
     "read-only, held until the array is dropped."},
    {"_bind",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FramesReadBase::bindStream)),
     METH_FASTCALL, "Names the native stream and the channel (a weak reference)."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot FramesReadBase::slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(FramesReadBase::dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(FramesReadBase::traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(FramesReadBase::clear)},
    {Py_tp_methods, FramesReadBase::methods},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_doc, const_cast<char*>("The native read of a tovancore.FramesInputStream.")},
    {0, nullptr}};

PyType_Spec FramesReadBase::typeShape{
    "tovancore._tovancore.FramesReadBase", static_cast<int>(sizeof(Object)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, FramesReadBase::slots};

// The channel's output on the frames contract as Python sees it; keeps the channel alive.
class FramesOutputStream {
public:
    explicit FramesOutputStream(std::shared_ptr<ChannelHandle> channel)
        : channel(std::move(channel)), stream(*this->channel->output()) {}

    bool waitForSpace(unsigned int count, std::optional<double> timeout) {
        channel->checkProcess();
        if (channel->isTermed()) {
            isEndless(timeout);
            const unsigned int limit = stream.getDataLimit();
            return limit > 0 && queueMeets(count, stream.getSpaceAvailable(), limit);
        }
        return waitInSlices(*channel, timeout,
                            [&](double seconds) { return stream.waitForSpace(count, seconds); });
    }

    // values: (frames, values per frame) of one real element type; complex channels are pairs.
    // Hands the queue blocks of chunk frames (None: one block of at most the room left) while
    // it holds less than its limit, as the numeric write does; a synchronous stream hands at
    // most one block to the device. The blocks point into the array, which the converter copies
    // into the device's buffers during the call: only the frames taken are read (and, for an
    // array that is not contiguous, converted). Returns the values accepted.
    unsigned int write(const py::array& values, unsigned int channels, bool complex,
                       std::optional<std::size_t> chunk) {
        channel->checkLive("write");
        if (values.ndim() != 2) {
            throw py::value_error("write takes a (frames, channels) array of samples");
        }
        const ElementType type = elementTypeOf(values.dtype());
        const std::size_t perFrame = static_cast<std::size_t>(values.shape(1));
        if (channels == 0 || perFrame != (complex ? 2u : 1u) * channels) {
            throw py::value_error("write takes at least one channel");
        }
        if (chunk && *chunk == 0) {
            throw py::value_error("chunk must be None or a number of frames, 1 or more");
        }
        const std::size_t total = static_cast<std::size_t>(values.shape(0));
        const bool synchronous = stream.getDataLimit() == 0;
        const std::size_t room = synchronous ? total * perFrame : stream.getSpaceAvailable();
        const std::size_t roomFrames = (room + perFrame - 1) / perFrame;
        const std::size_t step =
            chunk ? *chunk : std::max<std::size_t>(std::min(total, roomFrames), 1);
        const std::size_t stepValues = step * perFrame;
        const std::size_t wanted =
            synchronous ? std::min(total, step)
                        : std::min(total, room == 0 ? 0 : ((room - 1) / stepValues + 1) * step);
        const py::array taken = leading(values, wanted);
        const auto* const first = static_cast<const unsigned char*>(taken.data());
        const std::size_t frameBytes = perFrame * bytesOf(type);
        std::vector<FrameBlock> blocks;
        for (std::size_t at = 0; at < wanted; at += step) {
            FrameBlock block;
            block.elementType = type;
            block.deviceElementType = type;
            block.complexSamples = complex;
            block.channels = channels;
            block.frames = static_cast<unsigned int>(std::min(step, wanted - at));
            block.samples = first + at * frameBytes;
            blocks.push_back(block);
        }
        std::vector<void*> data;
        for (FrameBlock& block : blocks) {
            data.push_back(&block);
        }
        const Unlocked unlocked;
        return stream.write(data); // also for no data: a pump's failure is told
    }

    unsigned int spaceAvailable() {
        channel->checkProcess();
        return stream.getSpaceAvailable();
    }
    unsigned int dataAvailable() {
        channel->checkProcess();
        return stream.getDataAvailable();
    }
    unsigned int limit() {
        channel->checkProcess();
        return stream.getDataLimit();
    }
    bool deviceDone() {
        channel->checkProcess();
        if (channel->isTermed()) {
            return true;
        }
        const Unlocked unlocked;
        return stream.isDeviceDone();
    }
    void flush() {
        channel->checkProcess();
        const Unlocked unlocked;
        stream.flush();
    }

private:
    // The first frames rows, C-contiguous: the array itself when it is, otherwise a copy of only
    // those rows.
    static py::array leading(const py::array& values, std::size_t frames) {
        if ((values.flags() & py::array::c_style) != 0) {
            return values;
        }
        const py::object head = values[py::slice(0, static_cast<py::ssize_t>(frames), 1)];
        const py::module_ numpy = py::module_::import("numpy");
        return numpy.attr("ascontiguousarray")(head).cast<py::array>();
    }

    std::shared_ptr<ChannelHandle> channel;
    tovancore::OutputStream& stream;
};

} // namespace

void bindFrames(py::module_& module) {
    setReadTypes();
    ChunkType::bind(module);
    FramesReadBase::bind(module);
    module.def(
        "frames_input",
        [](const std::shared_ptr<ChannelHandle>& channel) -> std::unique_ptr<FramesInputStream> {
            if (channel->input() == nullptr) {
                return nullptr;
            }
            return std::make_unique<FramesInputStream>(channel);
        },
        py::arg("channel"), "The input stream of a channel on the frames converter, or None.");
    module.def(
        "frames_output",
        [](const std::shared_ptr<ChannelHandle>& channel) -> std::unique_ptr<FramesOutputStream> {
            if (channel->output() == nullptr) {
                return nullptr;
            }
            return std::make_unique<FramesOutputStream>(channel);
        },
        py::arg("channel"), "The output stream of a channel on the frames converter, or None.");

    py::class_<FramesInputStream>(module, "FramesInputStream")
        .def("wait_for_data", &FramesInputStream::waitForData, py::arg("count"),
             py::arg("timeout") = py::none(), "Waits for count samples.")
        .def("read_chunk", &FramesInputStream::readChunk, py::arg("frames"),
             py::arg("timeout") = py::none(),
             "Waits for frames frames, then takes at most that many of one shape.")
        .def("reader", &DirectRead::bound,
             "read_chunk(frames, timeout) as a function that Python calls straight.")
        .def_property_readonly("data_available", &FramesInputStream::dataAvailable)
        .def_property_readonly("limit", &FramesInputStream::limit)
        .def("device_done", &FramesInputStream::deviceDone, "Whether the device delivers no more.")
        .def("flush", &FramesInputStream::flush, "Releases what is queued and held.");

    py::class_<FramesOutputStream>(module, "FramesOutputStream")
        .def("wait_for_space", &FramesOutputStream::waitForSpace, py::arg("count"),
             py::arg("timeout") = py::none(), "Waits for room for count samples.")
        .def("write", &FramesOutputStream::write, py::arg("values"), py::arg("channels"),
             py::arg("complex"), py::arg("chunk") = py::none(),
             "Queues what the queue takes of a (frames, values per frame) array.")
        .def_property_readonly("space_available", &FramesOutputStream::spaceAvailable)
        .def_property_readonly("data_available", &FramesOutputStream::dataAvailable)
        .def_property_readonly("limit", &FramesOutputStream::limit)
        .def("device_done", &FramesOutputStream::deviceDone, "Whether the device takes no more.")
        .def("flush", &FramesOutputStream::flush, "Releases what is queued.");
}

} // namespace tovanpython
