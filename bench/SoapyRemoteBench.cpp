// The same tovancore device, the signal device's float32 counter, served to this program two
// ways: by tovan-serve to the remote device, and by SoapySDRServer (SoapyRemote) with the
// SoapySDR module of driver "tovan" to SoapyRemote's client module, read here through SoapySDR's
// C++ API. Both hand the host float32 samples: the frames converter's blocks, SoapySDR's F32.
// Each run starts its server, streams, and ends the server; the figures, per run:
//   - the rate that arrives against the rate the device offers (it is paced: a side that keeps
//     up delivers the offered rate, one that does not delivers less);
//   - the processor time of this program (the client) and of the server process per sample;
//   - samples missing from the counter, and how many of them no report announced (a SoapySDR
//     error code or log line, a warning or error event of the channel) before they were missed;
//   - the latency of 16-sample buffers: from when the buffer's last sample was due (its time
//     stamp, on the host's monotonic clock, which both processes share, plus its length) to
//     when the host holds it.
// Paths: loopback, and a veth pair to a network namespace that holds the server, where nftables
// then drops 1 % of the packets each way (never on loopback, which other programs share).
// SoapySDRServer stops at once without a DNS-SD daemon, so the program runs a private D-Bus
// daemon and an avahi daemon for it. Every process is a child that ends with the program, on
// every exit path (a signal included); every wait is bounded.
#include "BenchReport.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/FrameBlock.hpp>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using tovanbench::Comparison;
using Clock = std::chrono::steady_clock;

constexpr double HIGHEST_RATE = 1.0e7;   // the signal device's highest rate
constexpr double LOSS_RATE = 1.0e6;      // offered while packets are dropped
constexpr double LATENCY_RATE = 16000.0; // with 16-sample buffers: one a millisecond
constexpr unsigned int LATENCY_BUFFER = 16;
constexpr double WARM_UP_SECONDS = 0.3;
constexpr double WINDOW_SECONDS = 1.5;
constexpr double FIRST_SAMPLE_SECONDS = 20.0;
constexpr double START_SECONDS = 20.0;
constexpr std::uint64_t COUNTER_PERIOD = 1ULL << 24; // the float32 counter's wrap

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processes and the namespace a signal must not leave behind. The signal thread ends them
// and the program; everything else ends them in destructors.
class Leftovers {
public:
    static Leftovers& get() {
        static Leftovers leftovers;
        return leftovers;
    }
    void add(pid_t pid) {
        const std::lock_guard<std::mutex> guard(mutex);
        pids.insert(pid);
    }
    void remove(pid_t pid) {
        const std::lock_guard<std::mutex> guard(mutex);
        pids.erase(pid);
    }
    void setNamespace(const std::string& name) {
        const std::lock_guard<std::mutex> guard(mutex);
        netns = name;
    }
    void setFolder(const std::string& path) {
        const std::lock_guard<std::mutex> guard(mutex);
        folder = path;
    }
    // The signal thread's last work: children killed, the namespace and the folder removed.
    [[noreturn]] void endAfter(int signal) {
        const std::lock_guard<std::mutex> guard(mutex);
        for (const pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!netns.empty()) {
            const pid_t ip = ::fork();
            if (ip == 0) {
                ::execl(IP_PROGRAM, IP_PROGRAM, "netns", "delete", netns.c_str(),
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::waitpid(ip, nullptr, 0);
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        ::_exit(128 + signal);
    }

private:
    std::mutex mutex;
    std::set<pid_t> pids;
    std::string netns;
    std::string folder;
};

// Blocks the ending signals in every thread (call first in main) and ends the program's
// leftovers from a thread of its own when one comes.
void endLeftoversOnSignals() {
    std::set_terminate([] { Leftovers::get().endAfter(SIGABRT); });
    static sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&ending, signal);
    }
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::thread([] {
        int signal = 0;
        sigwait(&ending, &signal);
        Leftovers::get().endAfter(signal);
    }).detach();
}

// A child process with extra environment; standard output and error come back through a pipe
// that a thread of ours drains (so that a child that logs never blocks). It is ended when this
// program ends in any way (PR_SET_PDEATHSIG), and by the destructor: SIGTERM, then SIGKILL
// after five seconds.
class Child {
public:
    // An empty entry of environment adds nothing.
    Child(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
        std::vector<std::string> variables;
        for (const std::string& variable : environment) {
            if (!variable.empty()) {
                variables.push_back(variable);
            }
        }
        for (char** each = environ; *each != nullptr; ++each) {
            variables.emplace_back(*each);
        }
        std::vector<char*> argv = pointersTo(command);
        std::vector<char*> envp = pointersTo(variables);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe for " + command.front());
        }
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127); // the parent ended before the signal was asked for
            }
            ::dup2(ends[1], 1);
            ::dup2(ends[1], 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            throw std::runtime_error("could not start " + command.front());
        }
        Leftovers::get().add(pid);
        output = ends[0];
        name = command.front();
        drainer = std::thread([this] { drain(); });
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        end();
        stopping = true;
        drainer.join();
        ::close(output);
    }

    pid_t id() const { return pid; }

    // The rest of the first line that holds marker, once it is there; throws when the child
    // ends or seconds pass first.
    std::string lineAfter(const std::string& marker, double seconds) {
        std::unique_lock<std::mutex> lock(mutex);
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::size_t at = text.find(marker);
            if (at != std::string::npos) {
                const std::size_t lineEnd = text.find('\n', at);
                if (lineEnd != std::string::npos) {
                    return text.substr(at + marker.size(), lineEnd - at - marker.size());
                }
            }
            if (closed || Clock::now() >= deadline) {
                throw std::runtime_error(name + " did not say \"" + marker + "\": " + tail());
            }
            changed.wait_until(lock, deadline);
        }
    }

    // True, with the exit code (-1 for a signal), when the child ended within seconds.
    bool waitForEnd(double seconds, int& code) {
        const auto start = Clock::now();
        while (!reaped) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                Leftovers::get().remove(pid);
                break;
            }
            if (secondsSince(start) >= seconds) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        code = exitCode;
        return true;
    }

    // True once the child's output has all been read (its end of the pipe closed).
    bool waitForOutput(double seconds) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                [this] { return closed; });
    }

    std::string tail() const { return text.size() > 2000 ? text.substr(text.size() - 2000) : text; }
    std::string all() {
        const std::lock_guard<std::mutex> guard(mutex);
        return text;
    }

    void end() {
        int code = 0;
        if (reaped) {
            return;
        }
        ::kill(pid, SIGTERM);
        if (!waitForEnd(5.0, code)) {
            ::kill(pid, SIGKILL);
            waitForEnd(30.0, code);
        }
    }

private:
    static std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (const std::string& each : texts) {
            pointers.push_back(const_cast<char*>(each.c_str()));
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    // The drainer's thread. A grandchild may hold the pipe after the child ends: the stop flag,
    // seen at least every 100 ms, ends the loop.
    void drain() {
        char chunk[4096];
        while (!stopping) {
            pollfd ready{output, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            const ssize_t got = ::read(output, chunk, sizeof chunk);
            const std::lock_guard<std::mutex> guard(mutex);
            if (got <= 0) {
                closed = true;
                changed.notify_all();
                return;
            }
            if (text.size() < MOST_KEPT) {
                text.append(chunk, static_cast<std::size_t>(got));
            }
            changed.notify_all();
        }
    }

    static constexpr std::size_t MOST_KEPT = 1u << 20;
    pid_t pid = -1;
    int output = -1;
    std::string name;
    bool reaped = false;
    int exitCode = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    bool closed = false;
    std::atomic<bool> stopping{false};
    std::thread drainer;
};

// Runs a command to its end within seconds; its output, or an error with it.
std::string run(const std::vector<std::string>& command, double seconds = 30.0) {
    Child child(command, {});
    int code = -1;
    if (!child.waitForEnd(seconds, code) || !child.waitForOutput(5.0) || code != 0) {
        throw std::runtime_error(command.front() + " " + command[1] + " failed: " + child.all());
    }
    return child.all();
}

// The program's folder: SoapySDR's empty root, the client's module folder (SoapyRemote's client
// module only), the private bus's configuration and socket.
class Workspace {
public:
    Workspace() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tovan-soapybench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        root = pattern;
        Leftovers::get().setFolder(root);
        std::filesystem::create_directory(emptyRoot());
        std::filesystem::create_directory(clientModules());
        std::filesystem::create_symlink(SOAPY_REMOTE_MODULE,
                                        clientModules() + "/libremoteSupport.so");
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string emptyRoot() const { return root + "/empty-root"; }
    std::string clientModules() const { return root + "/client-modules"; }
    std::string file(const std::string& name) const { return root + "/" + name; }

private:
    std::string root;
};

// A D-Bus daemon of our own and an avahi daemon on it (on loopback only): SoapySDRServer
// publishes itself through DNS-SD and stops when it cannot.
class DiscoveryDaemons {
public:
    explicit DiscoveryDaemons(const Workspace& workspace) {
        if (systemDaemonRuns()) {
            return; // the system's bus and daemon serve: no variable
        }
        const std::string socket = workspace.file("bus-socket");
        std::ofstream(workspace.file("bus.conf"))
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><auth>EXTERNAL</auth>\n"
               "<listen>unix:path="
            << socket
            << "</listen>\n"
               "<policy context=\"default\"><allow user=\"root\"/><allow own=\"*\"/>\n"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>\n"
               "</busconfig>\n";
        std::ofstream(workspace.file("avahi.conf"))
            << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
               "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        bus = std::make_unique<Child>(
            std::vector<std::string>{DBUS_DAEMON_PROGRAM, "--nofork", "--print-address",
                                     "--config-file=" + workspace.file("bus.conf")},
            std::vector<std::string>{});
        bus->lineAfter("unix:path=", START_SECONDS);
        address = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket;
        avahi = std::make_unique<Child>(std::vector<std::string>{AVAHI_DAEMON_PROGRAM, "-f",
                                                                 workspace.file("avahi.conf"),
                                                                 "--no-drop-root", "--no-chroot",
                                                                 "--no-rlimits", "--no-proc-title"},
                                        std::vector<std::string>{address});
        avahi->lineAfter("Server startup complete", START_SECONDS);
    }
    ~DiscoveryDaemons() {
        avahi.reset(); // before its bus
        bus.reset();
    }
    const std::string& busVariable() const { return address; }

private:
    // A machine that runs avahi already (its pid file names a live daemon) has it on the system
    // bus, and a second daemon would not start.
    static bool systemDaemonRuns() {
        Child check({AVAHI_DAEMON_PROGRAM, "--check"}, {});
        int code = -1;
        return check.waitForEnd(10.0, code) && code == 0;
    }

    std::unique_ptr<Child> bus;
    std::unique_ptr<Child> avahi;
    std::string address;
};

// A network namespace for the servers, joined to this program's by a veth pair: the server at
// serverAddress(), this program at the next address of a /30 of 10.233.0.0/16 that the process
// number picks (two runs at once take two links). Deleting the namespace deletes the pair and
// every nftables rule made in it.
class ServerNamespace {
public:
    ServerNamespace()
        : name("tovan-soapybench-" + std::to_string(::getpid())),
          serverLink("tsbs" + std::to_string(::getpid())),
          clientLink("tsbc" + std::to_string(::getpid())) {}
    ~ServerNamespace() {
        if (made) {
            try {
                run({IP_PROGRAM, "netns", "delete", name});
            } catch (const std::exception& error) {
                std::cerr << error.what() << "\n";
            }
        }
    }

    // False, with the reason, when the system does not let this program make it.
    bool make(std::string& reason) {
        if (std::string(IP_PROGRAM).empty() || ::geteuid() != 0) {
            reason = "making a network namespace needs root and ip";
            return false;
        }
        try {
            deleteStale();
            run({IP_PROGRAM, "netns", "add", name});
            made = true;
            Leftovers::get().setNamespace(name);
            for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
                     {"link", "add", serverLink, "type", "veth", "peer", "name", clientLink},
                     {"link", "set", serverLink, "netns", name},
                     {"-n", name, "addr", "add", address(1) + "/30", "dev", serverLink},
                     {"addr", "add", address(2) + "/30", "dev", clientLink},
                     {"-n", name, "link", "set", "lo", "up"},
                     {"-n", name, "link", "set", serverLink, "up"},
                     {"link", "set", clientLink, "up"}}) {
                std::vector<std::string> command{IP_PROGRAM};
                command.insert(command.end(), step.begin(), step.end());
                run(command);
            }
        } catch (const std::exception& error) {
            reason = error.what();
            return false;
        }
        return true;
    }

    std::vector<std::string> prefix() const { return {IP_PROGRAM, "netns", "exec", name}; }
    std::string serverAddress() const { return address(1); }

private:
    // Host `host` (1 or 2) of this run's /30.
    static std::string address(unsigned int host) {
        const unsigned int first = (static_cast<unsigned int>(::getpid()) % 16384u) * 4u;
        return "10.233." + std::to_string(first / 256) + "." + std::to_string(first % 256 + host);
    }

    // The namespaces of runs that were killed (SIGKILL leaves them): their routes to the same
    // addresses would take this run's packets.
    void deleteStale() const {
        std::istringstream listing(run({IP_PROGRAM, "netns", "list"}));
        const std::string stem = "tovan-soapybench-";
        for (std::string line; std::getline(listing, line);) {
            const std::string each = line.substr(0, line.find(' '));
            if (each.rfind(stem, 0) != 0) {
                continue;
            }
            const std::string owner = each.substr(stem.size());
            if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            if (::kill(std::stoi(owner), 0) != 0 && errno == ESRCH) {
                run({IP_PROGRAM, "netns", "delete", each});
            }
        }
    }

public:
    const std::string& link() const { return serverLink; }

private:
    std::string name;
    std::string serverLink;
    std::string clientLink;
    bool made = false;
};

// nftables in the server's namespace dropping one packet in a hundred, at random, each way on
// the veth link, while the object lives; it counts what it dropped. The netdev hooks drop on the
// link itself, as a lossy network does: a sender is not told (the output hook would fail its
// send() with EPERM).
class PacketDrop {
public:
    PacketDrop(const ServerNamespace& space) : space(space) {
        nft({"add", "table", "netdev", "tovanbench"});
        for (const char* way : {"ingress", "egress"}) {
            nft({"add", "chain", "netdev", "tovanbench", way, "{", "type", "filter", "hook", way,
                 "device", space.link(), "priority", "0", ";", "}"});
            nft({"add", "rule", "netdev", "tovanbench", way, "numgen", "random", "mod", "100",
                 "==", "0", "counter", "drop"});
        }
    }
    ~PacketDrop() {
        try {
            nft({"delete", "table", "netdev", "tovanbench"});
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
        }
    }
    // Packets dropped so far, both ways.
    double dropped() const {
        const std::string listing = nft({"list", "table", "netdev", "tovanbench"});
        static const std::regex counted("packets ([0-9]+)");
        double total = 0.0;
        for (std::sregex_iterator each(listing.begin(), listing.end(), counted), end; each != end;
             ++each) {
            total += std::stod((*each)[1].str());
        }
        return total;
    }

private:
    std::string nft(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = space.prefix();
        command.push_back(NFT_PROGRAM);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run(command);
    }
    const ServerNamespace& space;
};

// The processor time of every thread of a process so far, in nanoseconds (the scheduler's
// account, /proc/PID/task/*/schedstat).
double processorNanoseconds(pid_t pid) {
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
    return nanoseconds;
}

// This program's processor time so far, every thread, ended ones included (getrusage).
double ownProcessorNanoseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto nanoseconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e9 + static_cast<double>(time.tv_usec) * 1e3;
    };
    return nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime);
}

// What a side told the host about trouble: through its interface (SoapySDR's error codes, the
// channel's warning and error events and the buffers' gap flags), which a host can act on, or
// only in log lines (SoapySDR's logger). Any thread adds; the reader takes.
class Reports {
public:
    void add(const std::string& what) {
        const std::lock_guard<std::mutex> guard(mutex);
        ++count;
        ++unseen;
        remember(what);
    }
    void addLogLine(const std::string& what) {
        const std::lock_guard<std::mutex> guard(mutex);
        ++logLines;
        remember("log: " + what);
    }
    unsigned long loggedLines() {
        const std::lock_guard<std::mutex> guard(mutex);
        return logLines;
    }
    // Reports since the last call.
    unsigned long takeUnseen() {
        const std::lock_guard<std::mutex> guard(mutex);
        const unsigned long taken = unseen;
        unseen = 0;
        return taken;
    }
    unsigned long total() {
        const std::lock_guard<std::mutex> guard(mutex);
        return count;
    }
    std::string summary() {
        const std::lock_guard<std::mutex> guard(mutex);
        std::string text;
        for (const std::string& kind : kinds) {
            text += (text.empty() ? "" : "; ") + kind;
        }
        return text;
    }

private:
    void remember(const std::string& what) {
        if (kinds.size() < 8) {
            kinds.insert(what.substr(0, 80));
        }
    }
    std::mutex mutex;
    unsigned long count = 0;
    unsigned long unseen = 0;
    unsigned long logLines = 0;
    std::set<std::string> kinds;
};

// One chunk of float32 counter values as the host receives it.
struct Chunk {
    const float* values = nullptr;
    std::size_t count = 0;
    bool hasTime = false;
    long long timeNs = 0; // the first sample's, on the monotonic clock
};

// The counter checked sample by sample: the samples missing between those received, and those
// of them that no report came before.
class CounterCheck {
public:
    void take(const Chunk& chunk, bool reported) {
        for (std::size_t i = 0; i < chunk.count; ++i) {
            const auto value = static_cast<std::uint64_t>(chunk.values[i]);
            if (started && value != expected) {
                const std::uint64_t gap = (value + COUNTER_PERIOD - expected) % COUNTER_PERIOD;
                if (gap > COUNTER_PERIOD / 2) {
                    ++disorders; // older than expected: repeated or reordered
                } else {
                    missing += gap;
                    silent += reported ? 0 : gap;
                }
            }
            started = true;
            expected = (value + 1) % COUNTER_PERIOD;
        }
        received += chunk.count;
    }
    std::uint64_t received = 0;
    std::uint64_t missing = 0;
    std::uint64_t silent = 0;
    std::uint64_t disorders = 0;

private:
    bool started = false;
    std::uint64_t expected = 0;
};

// What the device is asked to make.
struct Offer {
    double rate;
    unsigned int buffer;
};

// A side's client: waits up to a tenth of a second for the next chunk.
class Source {
public:
    virtual ~Source() = default;
    virtual bool next(Chunk& chunk) = 0;
    Reports reports;
};

// --- tovan-serve and the remote device -----------------------------------------------------

class CountingHandler : public tovancore::Channel::IEventHandler {
public:
    explicit CountingHandler(Reports& reports) : reports(reports) {}
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override {
        const std::string type = info->getType();
        if (type == "warning" || type == "error") {
            reports.add(std::string(info->getIdentifier()) + ": " + info->getText());
        }
        info->release();
    }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override { info->release(); }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override { info->release(); }
    void dataReceived(unsigned int) override {}
    void dataSent(unsigned int) override {}

private:
    Reports& reports;
};

class TovanSource : public Source {
public:
    TovanSource(const std::string& endpoint, const Offer& offer)
        : converter(std::make_unique<tovancore::Converter>(FRAMES_CONVERTER_PATH)),
          handler(reports),
          channel(std::make_unique<tovancore::Channel>(REMOTE_DEVICE_PATH, *converter, handler,
                                                       QUEUE_LIMIT, QUEUE_LIMIT)) {
        std::map<std::string, std::string> texts{{"Url", endpoint},
                                                 {"Device", "gen"},
                                                 {"Waveform", "counter"},
                                                 {"SampleFormat", "float32"},
                                                 {"SampleRate", std::to_string(offer.rate)},
                                                 {"BufferSize", std::to_string(offer.buffer)}};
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
    }
    ~TovanSource() override {
        releaseHeld();
        try {
            channel->close();
            channel->term();
        } catch (const bravok::BkException& error) {
            std::cerr << "closing the remote channel: " << error.getIdentifier() << ": "
                      << error.getMessage() << "\n";
        }
    }

    bool next(Chunk& chunk) override {
        releaseHeld();
        tovancore::InputStream& input = *channel->getInputStream();
        if (!input.waitForData(1, 0.1)) {
            return false;
        }
        std::vector<void*> data;
        unsigned int countRead = 0;
        input.read(1, data, countRead);
        if (data.empty()) {
            return false;
        }
        held = static_cast<tovandevkit::FrameBlock*>(data.front());
        for (std::size_t extra = 1; extra < data.size(); ++extra) {
            static_cast<tovandevkit::FrameBlock*>(data[extra])->release();
        }
        chunk.values = held->samplesAs<float>();
        if (chunk.values == nullptr) {
            throw std::runtime_error("the remote signal device's samples are not float32");
        }
        const tovandevkit::SampleDescription& description = held->description;
        chunk.count = held->valueCount();
        chunk.hasTime = description.firstSampleClock == tovandevkit::SampleClock::HOST_MONOTONIC;
        chunk.timeNs = description.firstSampleTime;
        // A gap or an overflow in the buffer's own description is reported with the samples.
        if (description.gapBefore || description.deviceOverflow) {
            reports.add(description.gapBefore ? "a buffer's gap" : "a buffer's device overflow");
        }
        return true;
    }

private:
    void releaseHeld() {
        if (held != nullptr) {
            held->release();
            held = nullptr;
        }
    }
    static constexpr unsigned int QUEUE_LIMIT = 1u << 20;
    // Held by pointer: their destructors may throw, which a source's may not.
    std::unique_ptr<tovancore::Converter> converter;
    CountingHandler handler;
    std::unique_ptr<tovancore::Channel> channel;
    tovandevkit::FrameBlock* held = nullptr;
};

// --- SoapySDRServer and SoapyRemote's client --------------------------------------------------

// The Soapy source being read, for SoapySDR's log handler (which SoapyRemote's threads call too).
std::atomic<Reports*> soapyLogTarget{nullptr};

void countSoapyLog(const SoapySDRLogLevel level, const char* message) {
    if (level <= SOAPY_SDR_WARNING || level == SOAPY_SDR_SSI) {
        if (Reports* const target = soapyLogTarget.load()) {
            target->addLogLine(message);
        }
    }
}

class SoapySource : public Source {
public:
    SoapySource(const std::string& address, const Offer& offer) : buffer(offer.buffer) {
        soapyLogTarget = &reports;
        const SoapySDR::Kwargs args{{"driver", "remote"},
                                    {"remote", "tcp://" + address},
                                    {"remote:driver", "tovan"},
                                    {"device", "signal"},
                                    {"Waveform", "counter"},
                                    {"SampleFormat", "float32"},
                                    {"SampleRate", std::to_string(offer.rate)},
                                    {"BufferSize", std::to_string(offer.buffer)}};
        device = SoapySDR::Device::make(args);
        try {
            stream =
                device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_F32, {0}, {{"remote:format", "F32"}});
            device->activateStream(stream);
        } catch (...) {
            end();
            throw;
        }
    }
    ~SoapySource() override {
        end();
        soapyLogTarget = nullptr;
    }

    bool next(Chunk& chunk) override {
        void* buffers[] = {buffer.data()};
        int flags = 0;
        long long timeNs = 0;
        const int got = device->readStream(stream, buffers, buffer.size(), flags, timeNs, 100000);
        if (got == SOAPY_SDR_TIMEOUT) {
            return false;
        }
        if (got < 0) {
            reports.add(std::string("readStream: ") + SoapySDR::errToStr(got));
            return false;
        }
        chunk.values = buffer.data();
        chunk.count = static_cast<std::size_t>(got);
        chunk.hasTime = (flags & SOAPY_SDR_HAS_TIME) != 0;
        chunk.timeNs = timeNs;
        return got > 0;
    }

private:
    void end() {
        if (device == nullptr) {
            return;
        }
        try {
            if (stream != nullptr) {
                device->deactivateStream(stream);
                device->closeStream(stream);
            }
            SoapySDR::Device::unmake(device);
        } catch (const std::exception& error) {
            std::cerr << "closing the SoapyRemote stream: " << error.what() << "\n";
        }
        device = nullptr;
    }
    std::vector<float> buffer;
    SoapySDR::Device* device = nullptr;
    SoapySDR::Stream* stream = nullptr;
};

// --- the runs -------------------------------------------------------------------------------

enum class Side { TOVAN, SOAPY };
enum class Path { LOOPBACK, NAMESPACE };

struct Setup {
    Workspace* workspace = nullptr;
    ServerNamespace* space = nullptr;          // null: the namespace rows are not run
    std::unique_ptr<DiscoveryDaemons> daemons; // started for the first SoapyRemote run

    // Started once: a failure is kept and thrown again, not tried again each run.
    DiscoveryDaemons& discovery() {
        if (!daemons && failure.empty()) {
            try {
                daemons = std::make_unique<DiscoveryDaemons>(*workspace);
            } catch (const std::exception& error) {
                failure = std::string("SoapySDRServer needs a DNS-SD daemon: ") + error.what();
            }
        }
        if (!daemons) {
            throw std::runtime_error(failure);
        }
        return *daemons;
    }
    std::string failure;
};
Setup setup;

// A server on this path, started for one run: the endpoint or address its client connects to.
struct Server {
    Server(Side side, Path path) {
        std::vector<std::string> command;
        if (path == Path::NAMESPACE) {
            command = setup.space->prefix();
        }
        const std::string host =
            path == Path::NAMESPACE ? setup.space->serverAddress() : "127.0.0.1";
        if (side == Side::TOVAN) {
            for (const std::string& argument :
                 {std::string(TOVAN_SERVE_PATH), std::string("--device"), std::string("signal"),
                  std::string("--name"), std::string("gen"), std::string("--bind"),
                  "tcp://" + host + ":*"}) {
                command.push_back(argument);
            }
            if (path == Path::NAMESPACE) {
                // An address of the bench's own network namespace, which tovan-serve cannot tell
                // from one that others reach: SoapyRemote's peer has no keys either.
                command.push_back("--insecure");
            }
            process = std::make_unique<Child>(command, std::vector<std::string>{});
            address = process->lineAfter("listening on ", START_SECONDS);
        } else {
            command.push_back(SOAPY_SERVER_PROGRAM);
            command.push_back("--bind=" + host + ":0");
            process = std::make_unique<Child>(
                command, std::vector<std::string>{"SOAPY_SDR_ROOT=" + setup.workspace->emptyRoot(),
                                                  std::string("SOAPY_SDR_PLUGIN_PATH=") +
                                                      TOVAN_SOAPY_MODULE_DIR,
                                                  setup.discovery().busVariable()});
            address = process->lineAfter("Server bound to ", START_SECONDS);
            // It serves once it has published itself.
            process->lineAfter("Press Ctrl+C to stop the server", START_SECONDS);
        }
    }
    std::unique_ptr<Child> process;
    std::string address;
};

struct RunResult {
    double seconds = 0.0;
    double samplesPerSecond = 0.0;
    double clientNanoseconds = 0.0;
    double serverNanoseconds = 0.0;
    CounterCheck counter;
    unsigned long reports = 0;
    unsigned long logLines = 0;
    std::string reportKinds;
    std::vector<double> latencyMicroseconds;
    double droppedPackets = 0.0;
};

// Reads the first chunk, warms up, then measures over the window; every wait bounded.
void measure(Source& source, pid_t server, const Offer& offer, RunResult& result) {
    Chunk chunk;
    const auto begun = Clock::now();
    while (!source.next(chunk)) {
        if (secondsSince(begun) > FIRST_SAMPLE_SECONDS) {
            throw std::runtime_error("no sample arrived within " +
                                     std::to_string(FIRST_SAMPLE_SECONDS) +
                                     " s: " + source.reports.summary());
        }
    }
    const auto take = [&](bool timed) {
        const auto now = Clock::now();
        result.counter.take(chunk, source.reports.takeUnseen() > 0);
        if (timed && chunk.hasTime) {
            const double due = static_cast<double>(chunk.timeNs) +
                               1e9 * static_cast<double>(chunk.count) / offer.rate;
            const double arrived = static_cast<double>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch())
                    .count());
            result.latencyMicroseconds.push_back((arrived - due) / 1000.0);
        }
    };
    take(false);
    const auto warm = Clock::now();
    while (secondsSince(warm) < WARM_UP_SECONDS) {
        if (source.next(chunk)) {
            take(false);
        }
    }
    const double client = ownProcessorNanoseconds();
    const double serving = processorNanoseconds(server);
    const std::uint64_t before = result.counter.received;
    const auto start = Clock::now();
    while (secondsSince(start) < WINDOW_SECONDS) {
        if (source.next(chunk)) {
            take(true);
        }
    }
    result.seconds = secondsSince(start);
    result.clientNanoseconds = ownProcessorNanoseconds() - client;
    result.serverNanoseconds = processorNanoseconds(server) - serving;
    const double samples = static_cast<double>(result.counter.received - before);
    result.samplesPerSecond = samples / result.seconds;
    result.clientNanoseconds /= std::max(samples, 1.0);
    result.serverNanoseconds /= std::max(samples, 1.0);
    result.reports = source.reports.total();
    result.logLines = source.reports.loggedLines();
    result.reportKinds = source.reports.summary();
}

RunResult runOnce(Side side, Path path, const Offer& offer, bool dropPackets) {
    RunResult result;
    std::unique_ptr<PacketDrop> drop;
    if (dropPackets) {
        drop = std::make_unique<PacketDrop>(*setup.space);
    }
    Server server(side, path);
    {
        std::unique_ptr<Source> source;
        if (side == Side::TOVAN) {
            source = std::make_unique<TovanSource>(server.address, offer);
        } else {
            source = std::make_unique<SoapySource>(server.address, offer);
        }
        measure(*source, server.process->id(), offer, result);
    }
    if (drop) {
        result.droppedPackets = drop->dropped();
    }
    return result;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, at == 0 ? 0 : at - 1)];
}

void sideBySide(benchmark::State& state, Side side, Path path, Offer offer, bool dropPackets) {
    for (auto _ : state) {
        try {
            const RunResult run = runOnce(side, path, offer, dropPackets);
            state.SetIterationTime(run.seconds);
            const double received = static_cast<double>(
                std::max<std::uint64_t>(run.counter.received + run.counter.missing, 1));
            state.counters["Msamples_per_s"] = run.samplesPerSecond / 1e6;
            state.counters["offered_share"] = run.samplesPerSecond / offer.rate;
            state.counters["client_ns_per_sample"] = run.clientNanoseconds;
            state.counters["server_ns_per_sample"] = run.serverNanoseconds;
            state.counters["cpu_ns_per_sample"] = run.clientNanoseconds + run.serverNanoseconds;
            state.counters["missing_per_million"] =
                1e6 * static_cast<double>(run.counter.missing) / received;
            state.counters["silent_per_million"] =
                1e6 * static_cast<double>(run.counter.silent) / received;
            state.counters["disorders"] = static_cast<double>(run.counter.disorders);
            state.counters["reports"] = static_cast<double>(run.reports);
            state.counters["log_lines"] = static_cast<double>(run.logLines);
            state.counters["dropped_packets"] = run.droppedPackets;
            if (!run.latencyMicroseconds.empty()) {
                state.counters["median_us"] = percentile(run.latencyMicroseconds, 0.5);
                state.counters["p99_us"] = percentile(run.latencyMicroseconds, 0.99);
            }
            if (!run.reportKinds.empty()) {
                state.SetLabel(run.reportKinds);
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        } catch (const bravok::BkException& error) {
            state.SkipWithError(
                (std::string(error.getIdentifier()) + ": " + error.getMessage()).c_str());
            break;
        }
    }
}

const char* pathName(Path path) { return path == Path::LOOPBACK ? "loopback" : "namespace"; }

std::string nameOf(Path path, const std::string& measure, Side side) {
    return std::string("vs_soapyremote/") + pathName(path) + "/" + measure + "/" +
           (side == Side::TOVAN ? "tovancore" : "soapyremote");
}

void registerPath(Path path) {
    struct Case {
        std::string measure;
        Offer offer;
        bool drop;
    };
    std::vector<Case> cases{{"throughput_1024", {HIGHEST_RATE, 1024}, false},
                            {"throughput_16384", {HIGHEST_RATE, 16384}, false},
                            {"latency_16", {LATENCY_RATE, LATENCY_BUFFER}, false}};
    if (path == Path::NAMESPACE && std::string(NFT_PROGRAM).size() > 0) {
        cases.push_back({"loss_1pct", {LOSS_RATE, 1024}, true});
    }
    for (const Case& each : cases) {
        for (const Side side : {Side::TOVAN, Side::SOAPY}) {
            benchmark::RegisterBenchmark(nameOf(path, each.measure, side).c_str(), sideBySide, side,
                                         path, each.offer, each.drop)
                ->Iterations(1)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

std::vector<Comparison> comparisonsOf(Path path) {
    using Target = Comparison::Target;
    const std::string where = pathName(path);
    const auto figure = [&](const std::string& measure, Side side, const std::string& counter) {
        return tovanbench::Figure{nameOf(path, measure, side), counter};
    };
    std::vector<Comparison> rows;
    for (const std::string size : {"1024", "16384"}) {
        const std::string measure = "throughput_" + size;
        rows.push_back({"SoapyRemote, " + where + ": rate delivered of 10 Msamples/s offered, " +
                            size + "-sample buffers",
                        "MS/s", figure(measure, Side::TOVAN, "Msamples_per_s"),
                        figure(measure, Side::SOAPY, "Msamples_per_s"), Target::RATIO_AT_LEAST,
                        0.99});
        rows.push_back({"SoapyRemote, " + where + ": processor time per sample, client + server, " +
                            size + "-sample buffers",
                        "ns", figure(measure, Side::TOVAN, "cpu_ns_per_sample"),
                        figure(measure, Side::SOAPY, "cpu_ns_per_sample"), Target::NONE, 0.0});
    }
    for (const std::string percentileName : {"median", "p99"}) {
        rows.push_back({"SoapyRemote, " + where +
                            ": latency of a 16-sample buffer at 16000 "
                            "samples/s, " +
                            percentileName,
                        "us", figure("latency_16", Side::TOVAN, percentileName + "_us"),
                        figure("latency_16", Side::SOAPY, percentileName + "_us"), Target::NONE,
                        0.0});
    }
    if (path == Path::NAMESPACE && std::string(NFT_PROGRAM).size() > 0) {
        rows.push_back({"SoapyRemote, 1 % of packets dropped: samples lost that the host was not "
                        "told of, per million (1 Msample/s offered)",
                        "", figure("loss_1pct", Side::TOVAN, "silent_per_million"),
                        figure("loss_1pct", Side::SOAPY, "silent_per_million"),
                        Target::VALUE_AT_MOST, 0.0});
        rows.push_back({"SoapyRemote, 1 % of packets dropped: samples missing, per million", "",
                        figure("loss_1pct", Side::TOVAN, "missing_per_million"),
                        figure("loss_1pct", Side::SOAPY, "missing_per_million"), Target::NONE,
                        0.0});
        rows.push_back({"SoapyRemote, 1 % of packets dropped: rate delivered of 1 Msample/s",
                        "MS/s", figure("loss_1pct", Side::TOVAN, "Msamples_per_s"),
                        figure("loss_1pct", Side::SOAPY, "Msamples_per_s"), Target::NONE, 0.0});
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    endLeftoversOnSignals();
    try {
        Workspace workspace;
        // SoapySDR, loaded in this program for SoapyRemote's client, loads that module only.
        ::setenv("SOAPY_SDR_ROOT", workspace.emptyRoot().c_str(), 1);
        ::setenv("SOAPY_SDR_PLUGIN_PATH", workspace.clientModules().c_str(), 1);
        SoapySDR::registerLogHandler(countSoapyLog);
        ServerNamespace space;
        std::string reason;
        const bool namespaced = space.make(reason);
        if (!namespaced) {
            std::cout << "the namespace rows are not run: " << reason << std::endl;
        }
        setup.workspace = &workspace;
        setup.space = namespaced ? &space : nullptr;
        registerPath(Path::LOOPBACK);
        std::vector<Comparison> comparisons = comparisonsOf(Path::LOOPBACK);
        if (namespaced) {
            registerPath(Path::NAMESPACE);
            const std::vector<Comparison> more = comparisonsOf(Path::NAMESPACE);
            comparisons.insert(comparisons.end(), more.begin(), more.end());
        }
        const int status = tovanbench::runAndSummarise(argc, argv, comparisons);
        setup.daemons.reset(); // before the folder that holds their files
        return status;
    } catch (const std::exception& error) {
        std::cerr << "tovan_bench_soapyremote: " << error.what() << "\n";
        return 1;
    }
}
