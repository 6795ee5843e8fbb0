// The round trip from output to input through a JACK loop (the dummy driver at 48000 Hz, 256-frame
// periods, the stream's output port connected to its input port): a host writes a click and
// waits until it reads it back. Through tovancore: the audio device at BufferSize=256, the host
// writing a 256-frame buffer to the channel and waiting for input (InputStream::waitForData).
// Peer: the same loop through PortAudio alone, one full duplex stream whose callback plays the
// click when the host asks and posts a semaphore when it hears it. Each round first waits a part
// of a period (the same sequence for both, not counted), so that the click falls at every phase
// of the server's cycle.
#include "BenchJackServer.hpp"
#include "BenchReport.hpp"

#include <tovancore/NullEventHandler.hpp>
#include <tovancore/tovancore.hpp>

#include <benchmark/benchmark.h>
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace {

using tovanbench::Comparison;

constexpr double RATE = 48000.0;
constexpr unsigned long FRAMES = 256;
constexpr int ROUNDS = 300;
constexpr int REPETITIONS = 3;
constexpr double CLICK = 0.5;

tovanbench::BenchJackServer* server = nullptr;

// The part of a period to wait before round i: the same for both.
std::chrono::microseconds phaseOf(int round) {
    const double period = static_cast<double>(FRAMES) / RATE * 1.0e6;
    return std::chrono::microseconds(
        static_cast<long>(std::fmod(static_cast<double>(round) * 0.618034, 1.0) * period));
}

bool connectLoop() { return server->connect("PortAudio:out_0", "PortAudio:in_0"); }

// Whether data holds the click; frees it.
bool heardIn(std::vector<void*>& data) {
    bool heard = false;
    for (void* const datum : data) {
        const std::unique_ptr<std::vector<double>> samples(
            static_cast<std::vector<double>*>(datum));
        for (const double sample : *samples) {
            heard = heard || sample > CLICK / 2.0;
        }
    }
    data.clear();
    return heard;
}

void throughTovancore(benchmark::State& state) {
    tovancore::Converter converter(NUMERIC_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(AUDIO_DEVICE_PATH, converter, handler, 48000, 48000);
    std::map<std::string, std::string> options = {
        {"HostApi", "JACK"},        {"Device", "system"},  {"Channels", "1"},
        {"SampleRate", "48000"},    {"BufferSize", "256"}, {"Latency", "low"},
        {"SampleFormat", "float32"}};
    std::map<std::string, void*> given;
    for (auto& option : options) {
        given[option.first] = &option.second[0];
    }
    channel.open(given);
    if (!connectLoop()) {
        state.SkipWithError("the loop could not be connected");
        return;
    }
    tovancore::InputStream& input = *channel.getInputStream();
    tovancore::OutputStream& output = *channel.getOutputStream();
    std::vector<double> click(FRAMES, 0.0);
    click[0] = CLICK;
    std::vector<void*> data;
    unsigned int countRead = 0;
    int round = 0;
    double total = 0.0;
    for (auto _ : state) {
        std::this_thread::sleep_for(phaseOf(round++));
        input.read(1000000, data, countRead);
        heardIn(data);
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> written = click;
        output.write({&written});
        bool heard = false;
        while (!heard && input.waitForData(1, 1.0)) {
            input.read(1000000, data, countRead);
            heard = heardIn(data);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!heard) {
            state.SkipWithError("the click did not come back");
            break;
        }
    }
    channel.close();
    channel.term();
    state.counters["roundtrip_us"] = total / static_cast<double>(round) * 1.0e6;
}

// The peer's callback: plays the click once asked, and posts heard when the click comes back.
struct ClickLoop {
    std::atomic<bool> play{false};
    std::atomic<bool> listening{false};
    sem_t heard;
};

int clickCallback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) {
    ClickLoop& loop = *static_cast<ClickLoop*>(user);
    float* const played = static_cast<float*>(out);
    for (unsigned long i = 0; i < frames; ++i) {
        played[i] = 0.0f;
    }
    if (loop.play.exchange(false)) {
        played[0] = static_cast<float>(CLICK);
        loop.listening = true;
    }
    if (loop.listening) {
        const float* const recorded = static_cast<const float*>(in);
        for (unsigned long i = 0; i < frames; ++i) {
            if (recorded[i] > static_cast<float>(CLICK / 2.0)) {
                loop.listening = false;
                sem_post(&loop.heard);
                break;
            }
        }
    }
    return paContinue;
}

void throughPortAudio(benchmark::State& state) {
    Pa_Initialize();
    PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    const PaHostApiInfo* const api = jack >= 0 ? Pa_GetHostApiInfo(jack) : nullptr;
    if (api == nullptr) {
        Pa_Terminate();
        state.SkipWithError("PortAudio has no JACK host API here");
        return;
    }
    const PaDeviceIndex device = api->defaultInputDevice;
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = 1;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
    PaStreamParameters out = in;
    out.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
    ClickLoop loop;
    sem_init(&loop.heard, 0, 0);
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &in, &out, RATE, FRAMES, paNoFlag, &clickCallback, &loop) !=
            paNoError ||
        Pa_StartStream(stream) != paNoError || !connectLoop()) {
        state.SkipWithError("the PortAudio stream did not start");
        Pa_Terminate();
        return;
    }
    int round = 0;
    double total = 0.0;
    for (auto _ : state) {
        std::this_thread::sleep_for(phaseOf(round++));
        const auto start = std::chrono::steady_clock::now();
        loop.play = true;
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        const bool heard = sem_timedwait(&loop.heard, &until) == 0;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!heard) {
            state.SkipWithError("the click did not come back");
            break;
        }
    }
    state.counters["roundtrip_us"] = total / static_cast<double>(round) * 1.0e6;
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    sem_destroy(&loop.heard);
    Pa_Terminate();
}

void registerBenchmarks() {
    for (const auto& [name, function] : {std::pair<const char*, void (*)(benchmark::State&)>{
                                             "audio/roundtrip/tovancore", throughTovancore},
                                         {"audio/roundtrip/portaudio", throughPortAudio}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(ROUNDS)
            ->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

std::vector<Comparison> comparisons() {
    return {{"output-to-input round trip through a JACK loop at 256-frame buffers, through the "
             "audio device; peer: the same loop through PortAudio alone",
             "us",
             {"audio/roundtrip/tovancore", "roundtrip_us"},
             {"audio/roundtrip/portaudio", "roundtrip_us"},
             Comparison::Target::RATIO_AT_MOST,
             1.1}};
}

} // namespace

int main(int argc, char** argv) {
    tovanbench::BenchJackServer jack;
    if (!jack.isRunning()) {
        std::fprintf(stderr, "tovan_bench_audio: no JACK server could start here\n");
        return 1;
    }
    server = &jack;
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
