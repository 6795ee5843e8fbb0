// The extension module _tovancore: the library's channel, converter and streams for Python, on
// the numeric converter's contract (samples as float64 arrays, options and properties as texts).
// No Python code runs on a library thread: the event handler only queues (EventQueue), and the
// interpreter's lock is released around every call that may block.
#include "ChannelHandle.hpp"
#include "SampleReader.hpp"

#include <bravok/BkException.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace py = pybind11;

namespace tovanpython {

namespace {

// A wait gives Python a chance to handle a signal (Ctrl-C) this often.
constexpr double WAIT_SLICE_SECONDS = 0.05;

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

// Waits in slices without the interpreter's lock, and between slices with it: a pending signal
// raises its exception (KeyboardInterrupt) there, and a wait that close, term or the channel's
// end has ended stops. timeout: seconds, None or negative without end.
template <class Wait>
bool waitInSlices(const ChannelHandle& channel, std::optional<double> timeout, Wait wait) {
    using Clock = std::chrono::steady_clock;
    const bool endless = !timeout || *timeout < 0.0;
    const Clock::time_point deadline =
        endless ? Clock::time_point::max()
                : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(std::min(*timeout, 1e9)));
    for (;;) {
        double slice = WAIT_SLICE_SECONDS;
        if (!endless) {
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            slice = std::max(0.0, std::min(slice, left));
        }
        bool ready = false;
        {
            const py::gil_scoped_release unlocked;
            ready = wait(slice);
        }
        if (ready) {
            return true;
        }
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
        if (!channel.isOpen() || (!endless && Clock::now() >= deadline)) {
            return false;
        }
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

// The channel's input as Python sees it; keeps the channel alive.
class InputStream {
public:
    explicit InputStream(std::shared_ptr<ChannelHandle> channel)
        : channel(std::move(channel)), stream(*this->channel->input()), reader(stream) {}

    bool waitForData(unsigned int count, std::optional<double> timeout) {
        if (reader.kept() >= count) {
            return true;
        }
        const unsigned int missing = count - static_cast<unsigned int>(reader.kept());
        return waitInSlices(*channel, timeout,
                            [&](double seconds) { return stream.waitForData(missing, seconds); });
    }

    // Waits up to timeout for count samples, then takes what is there, at most count.
    py::array_t<double> read(unsigned int count, std::optional<double> timeout) {
        waitForData(count, timeout);
        std::unique_ptr<std::vector<double>> samples;
        {
            const py::gil_scoped_release unlocked;
            samples = reader.read(count);
        }
        return arrayOwning(std::move(samples));
    }

    unsigned int dataAvailable() {
        return stream.getDataAvailable() + static_cast<unsigned int>(reader.kept());
    }
    unsigned int limit() { return stream.getDataLimit(); }
    bool deviceDone() {
        const py::gil_scoped_release unlocked;
        return stream.isDeviceDone();
    }
    // Releases what is queued, and what was kept of the last buffer.
    void flush() {
        const py::gil_scoped_release unlocked;
        reader.read(reader.kept());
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
        return waitInSlices(*channel, timeout,
                            [&](double seconds) { return stream.waitForSpace(count, seconds); });
    }

    // The samples are copied into one vector per chunk, which the numeric converter copies into
    // the device's buffer. Returns the samples accepted: the queue takes chunk after chunk until
    // it refuses one.
    unsigned int
    write(const py::array_t<double, py::array::c_style | py::array::forcecast>& samples,
          std::optional<std::size_t> chunk) {
        if (samples.ndim() != 1) {
            throw py::value_error("write takes a one-dimensional array of samples");
        }
        const double* const first = samples.data();
        const std::size_t total = static_cast<std::size_t>(samples.size());
        const std::size_t step = chunk && *chunk > 0 ? *chunk : std::max<std::size_t>(total, 1);
        std::vector<std::vector<double>> pieces;
        for (std::size_t at = 0; at < total; at += step) {
            pieces.emplace_back(first + at, first + std::min(total, at + step));
        }
        std::vector<void*> data;
        for (auto& piece : pieces) {
            data.push_back(&piece);
        }
        const py::gil_scoped_release unlocked;
        return stream.write(data);
    }

    unsigned int spaceAvailable() { return stream.getSpaceAvailable(); }
    unsigned int dataAvailable() { return stream.getDataAvailable(); }
    unsigned int limit() { return stream.getDataLimit(); }
    bool deviceDone() {
        const py::gil_scoped_release unlocked;
        return stream.isDeviceDone();
    }
    void flush() {
        const py::gil_scoped_release unlocked;
        stream.flush();
    }

private:
    std::shared_ptr<ChannelHandle> channel;
    tovancore::OutputStream& stream;
};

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
    py::register_exception_translator(translateErrors);

    py::class_<ConverterHandle, std::shared_ptr<ConverterHandle>>(module, "Converter")
        .def(py::init<const std::string&>(), py::arg("path"),
             py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("path", &ConverterHandle::getPath);

    py::class_<ChannelHandle, std::shared_ptr<ChannelHandle>>(module, "Channel")
        .def(py::init<const std::string&, std::shared_ptr<ConverterHandle>, unsigned int,
                      unsigned int>(),
             py::arg("device"), py::arg("converter"), py::arg("input_limit"),
             py::arg("output_limit"), py::call_guard<py::gil_scoped_release>())
        .def("init", &ChannelHandle::init, py::arg("options"),
             py::call_guard<py::gil_scoped_release>())
        .def("open", &ChannelHandle::open, py::arg("options"),
             py::call_guard<py::gil_scoped_release>())
        .def("close", &ChannelHandle::close, py::call_guard<py::gil_scoped_release>())
        .def("term", &ChannelHandle::term, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("is_open", &ChannelHandle::isOpen)
        .def("drain_events", &drainEvents)
        .def_property_readonly(
            "buffers_received",
            [](ChannelHandle& channel) { return channel.events().buffersReceived(); })
        .def_property_readonly(
            "buffers_sent", [](ChannelHandle& channel) { return channel.events().buffersSent(); })
        .def("input_stream",
             [](const std::shared_ptr<ChannelHandle>& channel) -> std::unique_ptr<InputStream> {
                 if (channel->input() == nullptr) {
                     return nullptr;
                 }
                 return std::make_unique<InputStream>(channel);
             })
        .def("output_stream",
             [](const std::shared_ptr<ChannelHandle>& channel) -> std::unique_ptr<OutputStream> {
                 if (channel->output() == nullptr) {
                     return nullptr;
                 }
                 return std::make_unique<OutputStream>(channel);
             });

    py::class_<InputStream>(module, "InputStream")
        .def("wait_for_data", &InputStream::waitForData, py::arg("count"),
             py::arg("timeout") = py::none())
        .def("read", &InputStream::read, py::arg("count"), py::arg("timeout") = py::none())
        .def_property_readonly("data_available", &InputStream::dataAvailable)
        .def_property_readonly("limit", &InputStream::limit)
        .def("device_done", &InputStream::deviceDone)
        .def("flush", &InputStream::flush);

    py::class_<OutputStream>(module, "OutputStream")
        .def("wait_for_space", &OutputStream::waitForSpace, py::arg("count"),
             py::arg("timeout") = py::none())
        .def("write", &OutputStream::write, py::arg("samples"), py::arg("chunk") = py::none())
        .def_property_readonly("space_available", &OutputStream::spaceAvailable)
        .def_property_readonly("data_available", &OutputStream::dataAvailable)
        .def_property_readonly("limit", &OutputStream::limit)
        .def("device_done", &OutputStream::deviceDone)
        .def("flush", &OutputStream::flush);
}
