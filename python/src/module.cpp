// The extension module _tovancore: the library's channel, converter and streams for Python, on
// the numeric converter's contract (samples as float64 arrays, options and properties as texts).
// No Python code runs on a library thread: the event handler only queues (EventQueue), and the
// interpreter's lock is released around every call that may block.
#include "ChannelHandle.hpp"
#include "ChannelRegistry.hpp"
#include "ExitGate.hpp"
#include "Forks.hpp"
#include "FramesStreams.hpp"
#include "ModuleSurvey.hpp"
#include "SampleReader.hpp"
#include "Unlocked.hpp"
#include "Waits.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/version.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace py = pybind11;

namespace tovanpython {

namespace {

// Raises tovancore.Error(identifier, message) for a library error; the texts are copied at once,
// since the exception may be an object of a plug-in's module.
void translateErrors(std::exception_ptr thrown) {
    try {
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    } catch (const bravok::BkException& error) {
        const py::object errorClass = py::module_::import("tovancore._errors").attr("Error");
        const py::object instance =
            errorClass(py::str(error.getIdentifier() ? error.getIdentifier() : ""),
                       py::str(error.getMessage() ? error.getMessage() : ""));
        PyErr_SetObject(errorClass.ptr(), instance.ptr());
    }
}

// A vector's samples as a float64 array that owns the vector: no copy.
py::array_t<double> arrayOwning(std::unique_ptr<std::vector<double>> samples) {
    std::vector<double>* const raw = samples.release();
    const py::capsule owner(raw,
                            [](void* vector) { delete static_cast<std::vector<double>*>(vector); });
    return py::array_t<double>({static_cast<py::ssize_t>(raw->size())}, {sizeof(double)},
                               raw->data(), owner);
}

// The channel's input as Python sees it; keeps the channel alive. After term it answers from
// what is queued and kept, without the library's calls that may reach the device.
class InputStream {
public:
    explicit InputStream(std::shared_ptr<ChannelHandle> channel)
        : channel(std::move(channel)), stream(*this->channel->input()), reader(stream) {}

    bool waitForData(unsigned int count, std::optional<double> timeout) {
        channel->checkProcess();
        const std::size_t kept = reader.kept();
        if (kept >= count) {
            return true;
        }
        if (channel->isTermed()) {
            isEndless(timeout);
            return queueMeets(count, kept + stream.getDataAvailable(), stream.getDataLimit());
        }
        const unsigned int missing = count - static_cast<unsigned int>(kept);
        return waitInSlices(*channel, timeout,
                            [&](double seconds) { return stream.waitForData(missing, seconds); });
    }

    // Waits up to timeout for count samples, then takes what is there, at most count.
    py::array_t<double> read(unsigned int count, std::optional<double> timeout) {
        channel->checkProcess();
        std::unique_ptr<std::vector<double>> samples;
        if (channel->isTermed()) {
            isEndless(timeout);
            samples = reader.readKept(count);
        } else {
            waitForData(count, timeout);
            const Unlocked unlocked;
            samples = reader.read(count);
        }
        return arrayOwning(std::move(samples));
    }

    unsigned int dataAvailable() {
        channel->checkProcess();
        return stream.getDataAvailable() + static_cast<unsigned int>(reader.kept());
    }
    unsigned int limit() {
        channel->checkProcess();
        return stream.getDataLimit();
    }
    // After term the device is gone, and so is its input.
    bool deviceDone() {
        channel->checkProcess();
        if (channel->isTermed()) {
            return true;
        }
        const Unlocked unlocked;
        return stream.isDeviceDone();
    }
    // Releases what is queued, and what was kept of the last buffer.
    void flush() {
        channel->checkProcess();
        const Unlocked unlocked;
        reader.discardKept();
        stream.flush();
    }

private:
    std::shared_ptr<ChannelHandle> channel;
    tovancore::InputStream& stream;
    SampleReader reader;
};

// The channel's output as Python sees it; keeps the channel alive.
class OutputStream {
public:
    explicit OutputStream(std::shared_ptr<ChannelHandle> channel)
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

    // Copies into one vector per chunk only the samples the queue can take: it accepts buffer
    // after buffer while what it holds is below its limit, and only the client's thread adds to
    // it, so the space seen now is taken whole (the last buffer may pass the limit, as the
    // library allows). chunk None is one buffer of at most that space. A synchronous stream
    // hands at most one buffer to the device. The numeric converter copies each vector into the
    // device's buffer. Returns the samples accepted.
    unsigned int write(const py::array& samples, std::optional<std::size_t> chunk) {
        channel->checkLive("write");
        if (samples.ndim() != 1) {
            throw py::value_error("write takes a one-dimensional array of samples");
        }
        if (chunk && *chunk == 0) {
            throw py::value_error("chunk must be None or a number of samples, 1 or more");
        }
        const std::size_t total = static_cast<std::size_t>(samples.shape(0));
        const bool synchronous = stream.getDataLimit() == 0;
        const std::size_t room = synchronous ? total : stream.getSpaceAvailable();
        const std::size_t step = chunk ? *chunk : std::max<std::size_t>(std::min(total, room), 1);
        const std::size_t wanted =
            synchronous ? std::min(total, step)
                        : std::min(total, room == 0 ? 0 : ((room - 1) / step + 1) * step);
        const auto taken = leading(samples, wanted);
        const double* const first = taken.data();
        std::vector<std::vector<double>> pieces;
        for (std::size_t at = 0; at < wanted; at += step) {
            pieces.emplace_back(first + at, first + std::min(wanted, at + step));
        }
        std::vector<void*> data;
        for (auto& piece : pieces) {
            data.push_back(&piece);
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
    // After term the device is gone and takes nothing more.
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
    // The first count samples as contiguous float64: the array itself when it is one, otherwise
    // only those samples converted, never the whole array.
    static py::array_t<double> leading(const py::array& samples, std::size_t count) {
        using Contiguous = py::array_t<double, py::array::c_style>;
        if (Contiguous::check_(samples)) {
            return py::reinterpret_borrow<Contiguous>(samples);
        }
        const py::object head = samples[py::slice(0, static_cast<py::ssize_t>(count), 1)];
        auto converted =
            py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(head);
        if (!converted) {
            throw py::error_already_set();
        }
        return converted;
    }

    std::shared_ptr<ChannelHandle> channel;
    tovancore::OutputStream& stream;
};

// The handle's end gives the interpreter's lock back while the device closes and terms.
struct EndWithoutLock {
    void operator()(ChannelHandle* channel) const {
        if (PyGILState_Check() != 0) {
            const Unlocked unlocked;
            delete channel;
        } else {
            delete channel;
        }
    }
};

std::shared_ptr<ChannelHandle> makeChannel(const std::string& device,
                                           std::shared_ptr<ConverterHandle> converter,
                                           unsigned int inputLimit, unsigned int outputLimit) {
    std::shared_ptr<ChannelHandle> channel;
    {
        const Unlocked unlocked;
        channel = std::shared_ptr<ChannelHandle>(
            new ChannelHandle(device, std::move(converter), inputLimit, outputLimit),
            EndWithoutLock{});
    }
    ChannelRegistry::instance().add(channel);
    return channel;
}

// Python's atexit: from here on other threads park rather than take the lock back, and every
// channel still alive (a daemon thread's among them) is closed and termed.
void atInterpreterExit() {
    ExitGate::instance().markClosing();
    PyThreadState* const state = PyEval_SaveThread();
    ExitGate::instance().close();
    ChannelRegistry::instance().endAll();
    PyEval_RestoreThread(state);
}

const char* kindName(Event::Kind kind) {
    switch (kind) {
    case Event::Kind::MESSAGE:
        return "message";
    case Event::Kind::PROPERTY:
        return "property";
    case Event::Kind::CUSTOM:
        return "custom";
    }
    return "";
}

// The events queued since the last call, oldest first, as tuples
// (kind, type, identifier, text, name).
py::list drainEvents(ChannelHandle& channel) {
    channel.checkProcess();
    py::list events;
    for (const Event& event : channel.events().drain()) {
        events.append(py::make_tuple(kindName(event.kind), event.type, event.identifier, event.text,
                                     event.name));
    }
    return events;
}

} // namespace

} // namespace tovanpython

PYBIND11_MODULE(_tovancore, module) {
    using namespace tovanpython;
    module.doc() = "The native side of the tovancore package; use the tovancore package itself.";
    module.attr("version") = tovancore_version;
    py::register_exception_translator(translateErrors);
    ExitGate::instance().openFor(
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>());
    Forks::watch();
    module.def("_at_exit", &atInterpreterExit,
               "Parks other threads that come back and ends every channel still alive.");
    py::module_::import("atexit").attr("register")(module.attr("_at_exit"));

    bindFrames(module);
    module.def(
        "survey_module",
        [](const std::string& path) {
            ModuleSurvey survey;
            {
                const Unlocked unlocked;
                survey = ModuleSurvey::of(path);
            }
            return py::make_tuple(survey.device, survey.converter, survey.description);
        },
        py::arg("path"),
        "(device, converter, description text or None) of the plug-in module at path.");

    py::class_<ConverterHandle, std::shared_ptr<ConverterHandle>>(module, "Converter")
        .def(py::init<const std::string&>(), py::arg("path"), py::call_guard<Unlocked>(),
             "Loads the converter plug-in at path.")
        .def_property_readonly("path", &ConverterHandle::getPath);

    py::class_<ChannelHandle, std::shared_ptr<ChannelHandle>>(module, "Channel")
        .def(py::init(&makeChannel), py::arg("device"), py::arg("converter"),
             py::arg("input_limit"), py::arg("output_limit"),
             "Loads the device plug-in at device and makes the channel.")
        .def("init", &ChannelHandle::init, py::arg("options"), py::call_guard<Unlocked>(),
             "The device's init; returns its custom properties.")
        .def("open", &ChannelHandle::open, py::arg("options"), py::call_guard<Unlocked>(),
             "Opens the device and starts the pumps.")
        .def("close", &ChannelHandle::close, py::call_guard<Unlocked>(),
             "Closes the streams, then the device.")
        .def("term", &ChannelHandle::term, py::call_guard<Unlocked>(),
             "Stops the pumps and terms the device.")
        .def_property_readonly(
            "is_open",
            [](const ChannelHandle& channel) { return channel.isOpen() && !channel.isForked(); })
        .def_property_readonly("is_termed", &ChannelHandle::isTermed)
        .def("drain_events", &drainEvents, "The events queued since the last call.")
        .def_property_readonly(
            "buffers_received",
            [](ChannelHandle& channel) { return channel.events().buffersReceived(); })
        .def_property_readonly(
            "buffers_sent", [](ChannelHandle& channel) { return channel.events().buffersSent(); })
        .def(
            "input_stream",
            [](const std::shared_ptr<ChannelHandle>& channel) -> std::unique_ptr<InputStream> {
                if (channel->input() == nullptr) {
                    return nullptr;
                }
                return std::make_unique<InputStream>(channel);
            },
            "The input stream, or None.")
        .def(
            "output_stream",
            [](const std::shared_ptr<ChannelHandle>& channel) -> std::unique_ptr<OutputStream> {
                if (channel->output() == nullptr) {
                    return nullptr;
                }
                return std::make_unique<OutputStream>(channel);
            },
            "The output stream, or None.");

    py::class_<InputStream>(module, "InputStream")
        .def("wait_for_data", &InputStream::waitForData, py::arg("count"),
             py::arg("timeout") = py::none(), "Waits for count samples.")
        .def("read", &InputStream::read, py::arg("count"), py::arg("timeout") = py::none(),
             "Waits for count samples, then takes at most count.")
        .def_property_readonly("data_available", &InputStream::dataAvailable)
        .def_property_readonly("limit", &InputStream::limit)
        .def("device_done", &InputStream::deviceDone, "Whether the device delivers no more.")
        .def("flush", &InputStream::flush, "Releases what is queued and kept.");

    py::class_<OutputStream>(module, "OutputStream")
        .def("wait_for_space", &OutputStream::waitForSpace, py::arg("count"),
             py::arg("timeout") = py::none(), "Waits for room for count samples.")
        .def("write", &OutputStream::write, py::arg("samples"), py::arg("chunk") = py::none(),
             "Queues what the queue takes of samples, a one-dimensional numpy array.")
        .def_property_readonly("space_available", &OutputStream::spaceAvailable)
        .def_property_readonly("data_available", &OutputStream::dataAvailable)
        .def_property_readonly("limit", &OutputStream::limit)
        .def("device_done", &OutputStream::deviceDone, "Whether the device takes no more.")
        .def("flush", &OutputStream::flush, "Releases what is queued.");
}
