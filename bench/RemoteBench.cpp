// The remote device against plain ZeroMQ between the same two kinds of process: this program
// (the client) and a second process on this machine, tovan-serve hosting the loopback device for
// the library, or this very program started as an echo peer for the baselines. Throughput: a
// round trip of 16-, 1024- and 16384-sample buffers through the remote loopback channel, against
// PUSH/PULL of the same buffers' payloads to the peer and back. Latency: one 16-sample buffer's
// round trip against a REQ/REP ping of the same payload. Both sides do the same work with a
// buffer: the client's doubles are written into the payload that travels (description and
// samples), the echo peer checks each payload it receives as the server does (a server reads
// input from outside), and the client makes new doubles of what comes back, as the library's
// numeric converter does. Neither side authenticates: a server on the loopback address needs no
// keys. Every reader waits asleep for what comes back, as a host does. The throughput benchmarks
// also count the processor time that both processes spent per buffer (every thread of this
// program and of the other process).
#include "BenchReport.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/SampleBuffer.hpp>
#include <tovanremote/SamplePayload.hpp>

#include <bravok/BkException.hpp>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using tovanbench::Comparison;

constexpr int BATCH = 64;         // buffers in flight in one throughput iteration
constexpr std::size_t SMALL = 16; // samples of a latency buffer
constexpr int PINGS = 2000;       // round trips timed for the latency figures
// The samples of a throughput buffer, one benchmark each.
constexpr std::size_t SIZES[] = {16, 1024, 16384};

// The children running, so that every way out of this program ends them: their destructors on a
// return or an exception, atexit on std::exit (which the benchmark library calls on some
// errors), and a handler of SIGINT and SIGTERM (only kill(), which a handler may call).
constexpr int MOST_CHILDREN = 4;
volatile sig_atomic_t childIds[MOST_CHILDREN] = {0, 0, 0, 0};

void endChildren() {
    for (int i = 0; i < MOST_CHILDREN; ++i) {
        const pid_t pid = static_cast<pid_t>(childIds[i]);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
        }
    }
}

extern "C" void endChildrenAndStop(int number) {
    endChildren();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

void track(pid_t pid, bool running) {
    for (int i = 0; i < MOST_CHILDREN; ++i) {
        if (running ? childIds[i] == 0 : childIds[i] == pid) {
            childIds[i] = running ? pid : 0;
            return;
        }
    }
}

// A child process whose first line of standard output the parent reads.
class Child {
public:
    // Forked and executed, not spawned, so that the child is told to end (SIGTERM) when this
    // program ends, even by SIGKILL; between fork and exec only calls a child may make.
    explicit Child(std::vector<std::string> arguments) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            throw std::runtime_error("no pipe");
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid < 0) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            throw std::runtime_error("could not start " + arguments.front());
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(1);
            }
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(pipeEnds[1], 1);
            ::dup2(quiet, 2);
            ::close(pipeEnds[0]);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        track(pid, true);
        ::close(pipeEnds[1]);
        output = pipeEnds[0];
    }
    pid_t id() const { return pid; }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        track(pid, false);
        ::close(output);
    }

    // The first line that holds marker, after it.
    std::string lineAfter(const std::string& marker) {
        std::string text;
        char c = 0;
        while (::read(output, &c, 1) == 1) {
            if (c != '\n') {
                text.push_back(c);
                continue;
            }
            const std::size_t at = text.find(marker);
            if (at != std::string::npos) {
                return text.substr(at + marker.size());
            }
            text.clear();
        }
        throw std::runtime_error("a child ended before it said " + marker);
    }

private:
    pid_t pid = -1;
    int output = -1;
};

// The processor time of every thread of a process so far, in microseconds, from the
// scheduler's own account (nanoseconds, unlike the clock ticks of /proc/PID/stat).
double processorMicroseconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* const directory = ::opendir(tasks.c_str());
    if (directory == nullptr) {
        return 0.0;
    }
    double nanoseconds = 0.0;
    while (const dirent* const entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double onProcessor = 0.0;
        if (schedstat >> onProcessor) {
            nanoseconds += onProcessor;
        }
    }
    ::closedir(directory);
    return nanoseconds / 1000.0;
}

// Counts the processor time of this program and of the other process over its life. Also
// reports the buffers moved, so that counts taken around a run of one benchmark (system calls,
// instructions) can be divided by them: the mean of the repetitions, times their number.
class ProcessorTime {
public:
    explicit ProcessorTime(pid_t other) : other(other), begun(total()) {}
    void report(benchmark::State& state, double buffers) const {
        state.counters["cpu_us_per_buffer"] = buffers > 0 ? (total() - begun) / buffers : 0.0;
        state.counters["buffers"] = buffers;
    }

private:
    double total() const {
        return processorMicroseconds(::getpid()) + processorMicroseconds(other);
    }
    pid_t other;
    double begun;
};

// The baselines' client side of a buffer, the work the library's does: the client's doubles
// written into the payload that travels, and new doubles made of a payload that comes back.
class PeerPayload {
public:
    // The description of every buffer of samples doubles, as the library writes it.
    explicit PeerPayload(std::size_t samples) {
        auto* const buffer =
            new tovandevkit::SampleBuffer<double>(std::vector<double>(samples, 0.25));
        head = tovanremote::encodePayload(*buffer, buffer->getDescription())
                   .substr(0, tovanremote::PAYLOAD_HEADER_SIZE);
        buffer->release();
    }
    zmq::message_t encode(const std::vector<double>& samples) const {
        zmq::message_t message(head.size() + samples.size() * sizeof(double));
        std::memcpy(message.data(), head.data(), head.size());
        std::memcpy(static_cast<char*>(message.data()) + head.size(), samples.data(),
                    samples.size() * sizeof(double));
        return message;
    }
    // The samples read, as the numeric converter makes them for the client, then deleted as the
    // client deletes them.
    static std::size_t decode(const zmq::message_t& message) {
        tovanremote::checkPayload(message.data(), message.size());
        const auto* const first = reinterpret_cast<const double*>(
            static_cast<const char*>(message.data()) + tovanremote::PAYLOAD_HEADER_SIZE);
        const std::size_t count =
            (message.size() - tovanremote::PAYLOAD_HEADER_SIZE) / sizeof(double);
        std::unique_ptr<std::vector<double>> samples(new std::vector<double>(first, first + count));
        benchmark::DoNotOptimize(samples->data());
        return samples->size();
    }

private:
    std::string head;
};

// The remote loopback channel, open, and the plain sockets to the echo peer.
struct Rig {
    explicit Rig(const std::vector<std::string>& echoPeer)
        : server({TOVAN_SERVE_PATH, "--device", "loopback", "--name", "lb", "--bind",
                  "tcp://127.0.0.1:*"}),
          peer(echoPeer), converter(NUMERIC_CONVERTER_PATH) {
        endpoint = server.lineAfter("listening on ");
        std::istringstream peerEndpoints(peer.lineAfter("echo peer: "));
        std::string pullEndpoint, pushEndpoint, repEndpoint;
        peerEndpoints >> pullEndpoint >> pushEndpoint >> repEndpoint;
        channel = std::make_unique<tovancore::Channel>(REMOTE_DEVICE_PATH, converter, handler,
                                                       1u << 20, 1u << 20);
        std::map<std::string, std::string> texts{
            {"Url", endpoint}, {"Device", "lb"}, {"PollInterval", "0.0001"}, {"Window", "256"}};
        std::map<std::string, void*> options;
        for (auto& text : texts) {
            options[text.first] = text.second.data();
        }
        std::map<std::string, void*> custom;
        channel->init(options, custom);
        for (auto& property : custom) {
            delete[] static_cast<char*>(property.second);
        }
        channel->open({});
        push.set(zmq::sockopt::linger, 0);
        pull.set(zmq::sockopt::linger, 0);
        req.set(zmq::sockopt::linger, 0);
        push.connect(pullEndpoint);
        pull.connect(pushEndpoint);
        req.connect(repEndpoint);
    }
    ~Rig() {
        channel->close();
        channel->term();
        channel.reset();
    }

    // Waits for data as a host does (asleep, not spinning: on a machine of few cores a spinning
    // reader takes the processor from the threads that bring the data), then reads what is
    // there; returns the samples read.
    std::size_t drain() {
        channel->getInputStream()->waitForData(1, 1.0);
        std::vector<void*> data;
        unsigned int countRead = 0;
        channel->getInputStream()->read(1, data, countRead);
        for (void* datum : data) {
            delete static_cast<std::vector<double>*>(datum);
        }
        return countRead;
    }

    Child server;
    Child peer;
    std::string endpoint;
    tovancore::Converter converter;
    tovancore::NullEventHandler handler;
    std::unique_ptr<tovancore::Channel> channel;
    zmq::context_t context;
    zmq::socket_t push{context, zmq::socket_type::push};
    zmq::socket_t pull{context, zmq::socket_type::pull};
    zmq::socket_t req{context, zmq::socket_type::req};
};

Rig* rig = nullptr;

void remoteThroughput(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<double> samples(size, 0.25);
    const std::vector<void*> one{&samples};
    tovancore::OutputStream& output = *rig->channel->getOutputStream();
    const ProcessorTime processor(rig->server.id());
    for (auto _ : state) {
        int written = 0;
        std::size_t read = 0;
        while (read < BATCH * size) {
            while (written < BATCH && output.write(one) > 0) {
                ++written;
            }
            read += rig->drain();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    processor.report(state, static_cast<double>(state.iterations() * BATCH));
}

void zeromqThroughput(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<double> samples(size, 0.25);
    const PeerPayload payload(size);
    const ProcessorTime processor(rig->peer.id());
    for (auto _ : state) {
        int sent = 0;
        int received = 0;
        while (received < BATCH) {
            while (sent < BATCH) {
                zmq::message_t message = payload.encode(samples);
                if (!rig->push.send(message, zmq::send_flags::dontwait)) {
                    break;
                }
                ++sent;
            }
            // Once all are sent, the reader waits asleep, as the remote reader does.
            zmq::message_t back;
            if (rig->pull.recv(back,
                               sent < BATCH ? zmq::recv_flags::dontwait : zmq::recv_flags::none)) {
                PeerPayload::decode(back);
                ++received;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    processor.report(state, static_cast<double>(state.iterations() * BATCH));
}

// The same buffers through a window that never empties: a buffer is written (sent) whenever
// fewer than BATCH are on their way, so the rate is the path's steady one, without the refill
// and drain of each batch above. An iteration is BATCH buffers back; what is still on its way at
// the end is taken back untimed, each wait bounded.
void remoteWindow(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<double> samples(size, 0.25);
    const std::vector<void*> one{&samples};
    tovancore::OutputStream& output = *rig->channel->getOutputStream();
    const ProcessorTime processor(rig->server.id());
    std::size_t onTheWay = 0; // samples
    for (auto _ : state) {
        std::size_t read = 0;
        while (read < BATCH * size) {
            while (onTheWay < BATCH * size && output.write(one) > 0) {
                onTheWay += size;
            }
            const std::size_t got = rig->drain();
            read += got;
            onTheWay -= std::min(got, onTheWay);
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    processor.report(state, static_cast<double>(state.iterations() * BATCH));
    for (int wait = 0; onTheWay > 0 && wait < 10 * BATCH; ++wait) {
        onTheWay -= std::min(rig->drain(), onTheWay);
    }
}

void zeromqWindow(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<double> samples(size, 0.25);
    const PeerPayload payload(size);
    const ProcessorTime processor(rig->peer.id());
    int onTheWay = 0;
    for (auto _ : state) {
        int received = 0;
        while (received < BATCH) {
            while (onTheWay < BATCH) {
                zmq::message_t message = payload.encode(samples);
                if (!rig->push.send(message, zmq::send_flags::dontwait)) {
                    break;
                }
                ++onTheWay;
            }
            zmq::message_t back;
            if (rig->pull.recv(back, onTheWay < BATCH ? zmq::recv_flags::dontwait
                                                      : zmq::recv_flags::none)) {
                PeerPayload::decode(back);
                ++received;
                --onTheWay;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    processor.report(state, static_cast<double>(state.iterations() * BATCH));
    rig->pull.set(zmq::sockopt::rcvtimeo, 1000);
    for (zmq::message_t back; onTheWay > 0 && rig->pull.recv(back); --onTheWay) {
    }
    rig->pull.set(zmq::sockopt::rcvtimeo, -1);
}

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    const std::size_t n = microseconds.size();
    state.counters["median_us"] = microseconds[n / 2];
    state.counters["p99_us"] =
        microseconds[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1];
}

void remoteLatency(benchmark::State& state) {
    std::vector<double> samples(SMALL, 0.25);
    const std::vector<void*> one{&samples};
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int ping = 0; ping < PINGS; ++ping) {
            const auto start = std::chrono::steady_clock::now();
            rig->channel->getOutputStream()->write(one);
            std::size_t read = 0;
            while (read < SMALL) {
                read += rig->drain();
            }
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    reportPercentiles(state, times);
}

void zeromqLatency(benchmark::State& state) {
    const std::vector<double> samples(SMALL, 0.25);
    const PeerPayload payload(SMALL);
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int ping = 0; ping < PINGS; ++ping) {
            const auto start = std::chrono::steady_clock::now();
            zmq::message_t message = payload.encode(samples);
            rig->req.send(message, zmq::send_flags::none);
            zmq::message_t back;
            if (rig->req.recv(back, zmq::recv_flags::none)) {
                PeerPayload::decode(back);
            }
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    reportPercentiles(state, times);
}

// The echo peer: what arrives on PULL goes back on PUSH, every REQ gets its message back. It ends
// with its parent (see Child).
int runEchoPeer() {
    zmq::context_t context;
    zmq::socket_t pull(context, zmq::socket_type::pull);
    zmq::socket_t push(context, zmq::socket_type::push);
    zmq::socket_t rep(context, zmq::socket_type::rep);
    for (zmq::socket_t* socket : {&pull, &push, &rep}) {
        socket->set(zmq::sockopt::linger, 0);
        socket->bind("tcp://127.0.0.1:*");
    }
    std::cout << "echo peer: " << pull.get(zmq::sockopt::last_endpoint) << " "
              << push.get(zmq::sockopt::last_endpoint) << " "
              << rep.get(zmq::sockopt::last_endpoint) << std::endl;
    for (;;) {
        zmq::pollitem_t items[] = {{pull.handle(), 0, ZMQ_POLLIN, 0},
                                   {rep.handle(), 0, ZMQ_POLLIN, 0}};
        zmq::poll(items, 2, std::chrono::milliseconds(100));
        // Each payload is checked before it goes back, as the server checks what it receives.
        zmq::message_t message;
        while (pull.recv(message, zmq::recv_flags::dontwait)) {
            tovanremote::checkPayload(message.data(), message.size());
            push.send(message, zmq::send_flags::none);
        }
        if (rep.recv(message, zmq::recv_flags::dontwait)) {
            tovanremote::checkPayload(message.data(), message.size());
            rep.send(message, zmq::send_flags::none);
        }
    }
}

std::vector<Comparison> comparisons() {
    using Target = Comparison::Target;
    std::vector<Comparison> rows;
    for (const std::size_t size : SIZES) {
        const std::string samples = std::to_string(size);
        rows.push_back(
            {"remote loopback round trip, " + samples +
                 "-sample buffers 64 at a time, vs ZeroMQ PUSH/PULL of the same payloads",
             "buffers/s",
             {"remote_throughput/" + samples + "/tovancore", "items_per_second"},
             {"remote_throughput/" + samples + "/zeromq", "items_per_second"},
             Target::RATIO_AT_LEAST,
             0.8});
        rows.push_back({"processor time per buffer of that round trip, both processes",
                        "us",
                        {"remote_throughput/" + samples + "/tovancore", "cpu_us_per_buffer"},
                        {"remote_throughput/" + samples + "/zeromq", "cpu_us_per_buffer"},
                        Target::NONE,
                        0.0});
        rows.push_back({"the same, " + samples +
                            "-sample buffers, through a window of 64 that "
                            "never empties",
                        "buffers/s",
                        {"remote_window/" + samples + "/tovancore", "items_per_second"},
                        {"remote_window/" + samples + "/zeromq", "items_per_second"},
                        Target::NONE,
                        0.0});
    }
    rows.push_back({"remote loopback round trip of a 16-sample buffer vs REQ/REP: median",
                    "us",
                    {"remote_latency/tovancore", "median_us"},
                    {"remote_latency/zeromq", "median_us"},
                    Target::RATIO_AT_MOST,
                    1.5});
    rows.push_back({"remote loopback round trip of a 16-sample buffer vs REQ/REP: p99",
                    "us",
                    {"remote_latency/tovancore", "p99_us"},
                    {"remote_latency/zeromq", "p99_us"},
                    Target::NONE,
                    0.0});
    return rows;
}

// The benchmark library's flags are read before any child starts: --help, or a flag it refuses,
// ends this program with nothing left running. The arguments are read again, whole, by
// runAndSummarise.
void parseFlagsFirst(int argc, char** argv) {
    std::vector<char*> copy(argv, argv + argc);
    copy.push_back(nullptr);
    int count = argc;
    benchmark::Initialize(&count, copy.data());
}

int runBenchmarks(int argc, char** argv) {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    const std::string selfPath =
        length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(argv[0]);
    Rig made({selfPath, "--echo-peer"});
    rig = &made;
    const auto throughput = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.3)->UseRealTime()->Unit(
            benchmark::kMicrosecond);
    };
    for (const std::size_t size : SIZES) {
        const std::string samples = "/" + std::to_string(size);
        const auto arg = static_cast<std::int64_t>(size);
        throughput(benchmark::RegisterBenchmark(
                       ("remote_throughput" + samples + "/tovancore").c_str(), remoteThroughput)
                       ->Arg(arg));
        throughput(benchmark::RegisterBenchmark(("remote_throughput" + samples + "/zeromq").c_str(),
                                                zeromqThroughput)
                       ->Arg(arg));
        throughput(benchmark::RegisterBenchmark(("remote_window" + samples + "/tovancore").c_str(),
                                                remoteWindow)
                       ->Arg(arg));
        throughput(benchmark::RegisterBenchmark(("remote_window" + samples + "/zeromq").c_str(),
                                                zeromqWindow)
                       ->Arg(arg));
    }
    const auto once = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    once(benchmark::RegisterBenchmark("remote_latency/tovancore", remoteLatency));
    once(benchmark::RegisterBenchmark("remote_latency/zeromq", zeromqLatency));
    const int status = tovanbench::runAndSummarise(argc, argv, comparisons());
    rig = nullptr;
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--echo-peer") == 0) {
        return runEchoPeer();
    }
    parseFlagsFirst(argc, argv);
    std::atexit(endChildren);
    ::signal(SIGINT, endChildrenAndStop);
    ::signal(SIGTERM, endChildrenAndStop);
    try {
        return runBenchmarks(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tovan_bench_remote: " << error.what() << std::endl;
    } catch (const bravok::BkException& error) {
        std::cerr << "tovan_bench_remote: " << error.getIdentifier() << ": " << error.getMessage()
                  << std::endl;
    }
    return 1;
}
