// The TCP and UDP sample devices end to end into a host, against the plain system calls: a feeder
// thread writes float32 samples over loopback as fast as it can, and the host takes them either
// through a channel (InputStream::read) or with a blocking recv loop on the same kind of socket,
// in the same run. The TCP device is measured three ways, each against the loop that does the
// same work: through the numeric converter in 64 KiB buffers (doubles for the client) against a
// 64 KiB recv loop that converts each receive's float32 samples to doubles; through the frames
// converter in 256 KiB buffers (the device's own samples, not copied) against a 256 KiB recv loop
// that converts nothing; and, for reference, in 4 KiB buffers through the numeric converter
// against a 4 KiB recv loop. Each figure is samples received per second, with the processor time
// of the whole process (feeder included, the same in both) per million samples beside it. The
// idle latency of the TCP device is measured apart: one sample at a time, sent at moments spread
// over its poll cycle, timed from the send to the host's read that returns it, against a
// blocking recv.
#include "BenchReport.hpp"
#include "ChannelSetup.hpp"
#include "ProcessorSeconds.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/FrameBlock.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using tovanbench::Comparison;
using tovanbench::processorSeconds;

constexpr int REPETITIONS = 5;
constexpr double MIN_SECONDS = 0.5;
constexpr double WARM_UP_SECONDS = 0.1;
constexpr std::size_t SMALL_BYTES = 4096;              // 1024 float32 samples
constexpr std::size_t MEDIUM_BYTES = 65536;            // 16384
constexpr std::size_t LARGE_BYTES = 262144;            // 65536
constexpr std::size_t DATAGRAM_BYTES = 4096;           // what the UDP feeder sends at a time
constexpr std::size_t STREAM_SEND_BYTES = LARGE_BYTES; // what the TCP feeder sends at a time
constexpr unsigned int INPUT_LIMIT = 4 * LARGE_BYTES / sizeof(float); // four of the largest

sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

unsigned short portOf(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

std::vector<float> block(std::size_t bytes) {
    std::vector<float> samples(bytes / sizeof(float));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(i) * 0.5f;
    }
    return samples;
}

// A thread that sends blocks of float32 samples on a socket until the object ends: a TCP stream
// of 256 KiB sends to whoever connects to its listening port, or 4 KiB datagrams to a UDP port.
// Blocking sends: the feeder goes exactly as fast as the receiving side lets it (TCP) or as the
// system sends (UDP).
class Feeder {
public:
    // TCP: listens on a free port of 127.0.0.1, which port() gives.
    Feeder() : listener(::socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in address = loopback(0);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        thread = std::thread([this] {
            const int connection = ::accept(listener, nullptr, nullptr);
            feed(STREAM_SEND_BYTES, [connection](const void* data, std::size_t size) {
                return ::send(connection, data, size, MSG_NOSIGNAL) > 0;
            });
            ::close(connection);
        });
    }
    // UDP: sends datagrams to the port.
    explicit Feeder(unsigned short port) : listener(-1) {
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        thread = std::thread([this, sender, port] {
            const sockaddr_in to = loopback(port);
            feed(DATAGRAM_BYTES, [sender, to](const void* data, std::size_t size) {
                ::sendto(sender, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                return true;
            });
            ::close(sender);
        });
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;
    ~Feeder() {
        stopping = true;
        if (listener >= 0) {
            ::shutdown(listener, SHUT_RDWR); // ends an accept still waiting
        }
        thread.join();
        if (listener >= 0) {
            ::close(listener);
        }
    }

    unsigned short port() const { return portOf(listener); }

private:
    template <typename Send>
    void feed(std::size_t bytes, Send send) {
        const std::vector<float> samples = block(bytes);
        while (!stopping.load(std::memory_order_relaxed) && send(samples.data(), bytes)) {
        }
    }

    int listener;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// What a host does with a datum of the numeric converter once it has it: frees it.
void use(void* datum, std::vector<double>*) { delete static_cast<std::vector<double>*>(datum); }

// What a host does with a datum of the frames converter: looks at its first sample and its time,
// and gives it back.
void use(void* datum, tovandevkit::FrameBlock*) {
    auto* const block = static_cast<tovandevkit::FrameBlock*>(datum);
    benchmark::DoNotOptimize(block->samplesAs<float>()[0]);
    benchmark::DoNotOptimize(block->description.firstSampleTime);
    block->release();
}

// A channel over a sample device with a converter whose client datum is Datum, opened with
// options and read with InputStream::read, up to readSize samples a call, as a host does.
template <typename Datum>
class DeviceHost {
public:
    DeviceHost(const char* device, const char* converterPath,
               const std::map<std::string, std::string>& options,
               unsigned int readSize = INPUT_LIMIT)
        : converter(bravok::BkString(converterPath)),
          channel(bravok::BkString(device), converter, handler, INPUT_LIMIT, 0),
          readSize(readSize) {
        tovanbench::initAndOpen(channel, options);
    }
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;
    ~DeviceHost() {
        channel.close();
        channel.term();
    }

    // Samples read once some are there (at most 0.1 s later), as a host that blocks does.
    std::size_t waitAndRead() {
        channel.getInputStream()->waitForData(1, 0.1);
        return read();
    }

    // Samples read now; the client's data is used and freed as a host would.
    std::size_t read() {
        channel.getInputStream()->read(readSize, data, countRead);
        for (void* datum : data) {
            use(datum, static_cast<Datum*>(nullptr));
        }
        return countRead;
    }

private:
    tovancore::Converter converter;
    tovancore::NullEventHandler handler;
    tovancore::Channel channel;
    const unsigned int readSize;
    std::vector<void*> data;
    unsigned int countRead = 0;
};

void report(benchmark::State& state, std::size_t samples, double processorUsed,
            std::chrono::steady_clock::duration wall) {
    const double seconds = std::chrono::duration<double>(wall).count();
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["msamples_per_second"] = static_cast<double>(samples) / seconds / 1e6;
    state.counters["cpu_ms_per_msample"] =
        samples == 0 ? 0.0 : processorUsed * 1e3 / (static_cast<double>(samples) / 1e6);
}

template <typename Read>
void measure(benchmark::State& state, Read read) {
    std::size_t samples = 0;
    const double processorStart = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::size_t got = read();
        samples += got;
        if (got == 0) {
            std::this_thread::yield();
        }
    }
    report(state, samples, processorSeconds() - processorStart,
           std::chrono::steady_clock::now() - start);
}

using NumericHost = DeviceHost<std::vector<double>>;
using FramesHost = DeviceHost<tovandevkit::FrameBlock>;

// The TCP device connected to a feeder, in buffers of bufferBytes of float32 samples, read a
// buffer at a time by a host that waits for data: it holds as much at once as the blocking recv
// loop it is measured against, and waits as that loop does.
template <typename Host>
void tcpDevice(benchmark::State& state, const char* converterPath, std::size_t bufferBytes) {
    Feeder feeder;
    const auto bufferSamples = static_cast<unsigned int>(bufferBytes / sizeof(float));
    Host host(TCP_DEVICE_PATH, converterPath,
              {{"Port", std::to_string(feeder.port())},
               {"SampleFormat", "float32"},
               {"BufferSize", std::to_string(bufferSamples)},
               {"PollInterval", "0.0001"}},
              bufferSamples);
    measure(state, [&] { return host.waitAndRead(); });
}

// A blocking socket connected to a feeder.
class Connection {
public:
    explicit Connection(unsigned short port) : socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in to = loopback(port);
        ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { ::close(socket); }

    // Up to size bytes, as one recv gives them; 0 when none came.
    std::size_t receive(void* into, std::size_t size) const {
        const ssize_t got = ::recv(socket, into, size, 0);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    int socket;
};

// recv of bytes at a time, the samples left as they came.
void tcpRecv(benchmark::State& state, std::size_t bytes) {
    Feeder feeder;
    const Connection connection(feeder.port());
    std::vector<unsigned char> into(bytes);
    measure(state, [&] { return connection.receive(into.data(), into.size()) / sizeof(float); });
}

// recv of bytes at a time, each whole float32 sample converted to a double as the numeric
// converter gives them (into a vector that is reused); a sample cut by the end of a receive is
// finished by the next one.
void tcpRecvToDoubles(benchmark::State& state, std::size_t bytes) {
    Feeder feeder;
    const Connection connection(feeder.port());
    std::vector<float> samples(bytes / sizeof(float));
    unsigned char* const into = reinterpret_cast<unsigned char*>(samples.data());
    std::vector<double> values;
    std::size_t held = 0; // bytes of a cut sample at the front
    measure(state, [&] {
        const std::size_t got = connection.receive(into + held, bytes - held);
        const std::size_t count = (held + got) / sizeof(float);
        values.assign(samples.data(), samples.data() + count);
        benchmark::DoNotOptimize(values.data());
        held = (held + got) % sizeof(float);
        std::memmove(into, into + count * sizeof(float), held);
        return count;
    });
}

void udpDevice(benchmark::State& state) {
    // The device binds a free port and tells it in an event; a port is taken here first and
    // handed over, which the host's handler need not catch.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in any = loopback(0);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    const unsigned short port = portOf(probe);
    ::close(probe);
    NumericHost host(UDP_DEVICE_PATH, NUMERIC_CONVERTER_PATH,
                     {{"Bind", "127.0.0.1:" + std::to_string(port)},
                      {"SampleFormat", "float32"},
                      {"PollInterval", "0.0001"}});
    Feeder feeder(port);
    measure(state, [&] { return host.read(); });
}

void udpBaseline(benchmark::State& state) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in any = loopback(0);
    ::bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    timeval patience{0, 100000}; // a blocking receive, which ends when the feeder has
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    Feeder feeder(portOf(socket));
    std::vector<unsigned char> into(65536);
    measure(state, [&] {
        const ssize_t got = ::recv(socket, into.data(), into.size(), 0);
        return got > 0 ? static_cast<std::size_t>(got) / sizeof(float) : 0;
    });
    ::close(socket);
}

// The idle device's poll interval: what a fault of watching the socket for part of each cycle
// only would show as latency.
constexpr const char* IDLE_POLL_INTERVAL = "0.05";
constexpr int IDLE_SAMPLES = 100;

// One sample sent at a time over a connection, each after a pause of 1 to 120 ms (spread over
// more than two poll intervals, so that sends fall in every part of the device's cycle); receive()
// waits for it and gives how long it took from the send. The median and the 90th percentile of
// those times are the benchmark's counters.
template <typename Receive>
void measureIdleLatency(benchmark::State& state, int connection, Receive receive) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pauseMicroseconds(1000, 120000);
    const float sample = 1.0f;
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < IDLE_SAMPLES; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(random)));
            const auto sent = std::chrono::steady_clock::now();
            ::send(connection, &sample, sizeof sample, MSG_NOSIGNAL);
            receive();
            latencies.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["latency_ms_p50"] = latencies[latencies.size() / 2] * 1e3;
    state.counters["latency_ms_p90"] = latencies[latencies.size() * 9 / 10] * 1e3;
}

// A listening socket on 127.0.0.1 and the connection it accepts.
class OnePeer {
public:
    OnePeer() : listener(::socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in address = loopback(0);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
    }
    OnePeer(const OnePeer&) = delete;
    OnePeer& operator=(const OnePeer&) = delete;
    ~OnePeer() {
        ::close(connection);
        ::close(listener);
    }
    unsigned short port() const { return portOf(listener); }
    int accept() { return connection = ::accept(listener, nullptr, nullptr); }

private:
    int listener;
    int connection = -1;
};

void tcpDeviceIdleLatency(benchmark::State& state) {
    OnePeer peer;
    NumericHost host(TCP_DEVICE_PATH, NUMERIC_CONVERTER_PATH,
                     {{"Port", std::to_string(peer.port())},
                      {"SampleFormat", "float32"},
                      {"PollInterval", IDLE_POLL_INTERVAL}});
    const int connection = peer.accept();
    measureIdleLatency(state, connection, [&] {
        while (host.read() == 0) {
            std::this_thread::yield();
        }
    });
}

void tcpBaselineIdleLatency(benchmark::State& state) {
    OnePeer peer;
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(peer.port());
    ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const int connection = peer.accept();
    float sample = 0.0f;
    measureIdleLatency(state, connection,
                       [&] { ::recv(socket, &sample, sizeof sample, MSG_WAITALL); });
    ::close(socket);
}

void registerBenchmarks() {
    const auto throughput = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->MinWarmUpTime(WARM_UP_SECONDS)
            ->MinTime(MIN_SECONDS)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    };
    throughput(benchmark::RegisterBenchmark("tcp_device_doubles/tovancore", tcpDevice<NumericHost>,
                                            NUMERIC_CONVERTER_PATH, MEDIUM_BYTES));
    throughput(benchmark::RegisterBenchmark("tcp_device_doubles/baseline", tcpRecvToDoubles,
                                            MEDIUM_BYTES));
    throughput(benchmark::RegisterBenchmark("tcp_device_frames/tovancore", tcpDevice<FramesHost>,
                                            FRAMES_CONVERTER_PATH, LARGE_BYTES));
    throughput(benchmark::RegisterBenchmark("tcp_device_frames/baseline", tcpRecv, LARGE_BYTES));
    throughput(benchmark::RegisterBenchmark("tcp_device_small/tovancore", tcpDevice<NumericHost>,
                                            NUMERIC_CONVERTER_PATH, SMALL_BYTES));
    throughput(benchmark::RegisterBenchmark("tcp_device_small/baseline", tcpRecv, SMALL_BYTES));
    throughput(benchmark::RegisterBenchmark("udp_device_datagrams/tovancore", udpDevice));
    throughput(benchmark::RegisterBenchmark("udp_device_datagrams/baseline", udpBaseline));
    const auto latency = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    latency(benchmark::RegisterBenchmark("tcp_device_idle/tovancore", tcpDeviceIdleLatency));
    latency(benchmark::RegisterBenchmark("tcp_device_idle/baseline", tcpBaselineIdleLatency));
}

std::vector<Comparison> comparisons() {
    using Target = Comparison::Target;
    return {
        {"TCP device through the numeric converter vs a recv loop converting to doubles, "
         "float32, 64 KiB",
         "Msamples/s",
         {"tcp_device_doubles/tovancore", "msamples_per_second"},
         {"tcp_device_doubles/baseline", "msamples_per_second"},
         Target::RATIO_AT_LEAST,
         0.8},
        {"TCP device, numeric converter vs recv to doubles: CPU of the process per million "
         "samples",
         "ms",
         {"tcp_device_doubles/tovancore", "cpu_ms_per_msample"},
         {"tcp_device_doubles/baseline", "cpu_ms_per_msample"},
         Target::NONE,
         0.0},
        {"TCP device through the frames converter vs a recv loop, float32, 256 KiB",
         "Msamples/s",
         {"tcp_device_frames/tovancore", "msamples_per_second"},
         {"tcp_device_frames/baseline", "msamples_per_second"},
         Target::RATIO_AT_LEAST,
         0.8},
        {"TCP device, frames converter vs recv: CPU of the process per million samples",
         "ms",
         {"tcp_device_frames/tovancore", "cpu_ms_per_msample"},
         {"tcp_device_frames/baseline", "cpu_ms_per_msample"},
         Target::NONE,
         0.0},
        {"TCP device through the numeric converter vs a recv loop that converts nothing, float32, "
         "4 KiB (reference)",
         "Msamples/s",
         {"tcp_device_small/tovancore", "msamples_per_second"},
         {"tcp_device_small/baseline", "msamples_per_second"},
         Target::NONE,
         0.0},
        {"UDP device into InputStream::read vs blocking recv, 4 KiB datagrams",
         "Msamples/s",
         {"udp_device_datagrams/tovancore", "msamples_per_second"},
         {"udp_device_datagrams/baseline", "msamples_per_second"},
         Target::RATIO_AT_LEAST,
         0.8},
        {"UDP device vs blocking recv: CPU of the process per million samples",
         "ms",
         {"udp_device_datagrams/tovancore", "cpu_ms_per_msample"},
         {"udp_device_datagrams/baseline", "cpu_ms_per_msample"},
         Target::NONE,
         0.0},
        {"TCP device idle at PollInterval 0.05 s vs blocking recv: send to read, 90th percentile",
         "ms",
         {"tcp_device_idle/tovancore", "latency_ms_p90"},
         {"tcp_device_idle/baseline", "latency_ms_p90"},
         Target::VALUE_AT_MOST,
         15.0},
    };
}

} // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
