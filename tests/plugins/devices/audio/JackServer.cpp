/*
 * Runs a jackd child for a test and talks to it through the tools jack_lsp and jack_connect.
 * Starting takes a server name, launches jackd under it and polls its port list until it answers
 * or ends. jackd and the tools go through the same spawn helper, their output caught in files of
 * the object's temporary folder. A pid of -1 means there is no server to signal or wait for.
 */
#include "JackServer.hpp"

#include "Eventually.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace audiotest {

namespace {

// JACK keeps its servers in a registry of 8 places, and a place whose server died without
// leaving is taken back only when a server of the same name starts: the tests take their names
// from a few of their own, each held by a lock file while a test uses it (the lock goes with the
// test's process, however it ends), so that tests running at once take different names.
constexpr int SERVER_NAMES = 6;

// Starts the program at the path in arguments[0], without a PATH search, and returns its pid or
// -1. Output and errors share one file, emptied at each start.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// The exit status, or -1 when the child did not end within seconds (it is then killed).
int waitFor(pid_t child, double seconds) {
    int raw = 0;
    // waitpid with WNOHANG gives 0 while the child runs, so the condition holds only once the
    // child is reaped into raw.
    if (!fixture::eventually([&] { return waitpid(child, &raw, WNOHANG) == child; }, seconds)) {
        ::kill(child, SIGKILL);
        waitpid(child, &raw, 0);
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

JackServer::JackServer() {
    std::string pattern = (std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
    pattern += "/tovan-jack.XXXXXX";
    // mkdtemp writes the chosen name over the X's in pattern; on failure folder stays empty and
    // the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        folder = pattern;
    }
}

JackServer::~JackServer() {
    // The server ends before its name is released, so no other test can take the name while it
    // still runs.
    stop();
    releaseName();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

bool JackServer::startAlone(std::string& whyNot) {
    if (!toolsInstalled(whyNot)) {
        return false;
    }
    if (!startAs("tovan-test-alone-" + std::to_string(getpid()), whyNot)) {
        return false;
    }
    setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    return true;
}

bool JackServer::toolsInstalled(std::string& whyNot) {
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    if (std::string(JACKD_PATH).empty() || std::string(JACK_LSP_PATH).empty() ||
        std::string(JACK_CONNECT_PATH).empty()) {
        whyNot = "jackd, jack_lsp or jack_connect is not installed (Debian: jackd2)";
        return false;
    }
    return true;
}

bool JackServer::start(std::string& whyNot) {
    if (!toolsInstalled(whyNot)) {
        return false;
    }
    // With slot 0 locked by another test, slot 1 is tried and the server becomes tovan-test-1. A
    // failed start gives the name back and moves on, whyNot keeping the latest failure.
    for (int slot = 0; slot < SERVER_NAMES; ++slot) {
        if (!holdName(slot)) {
            continue;
        }
        if (startAs("tovan-test-" + std::to_string(slot), whyNot)) {
            setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
            return true;
        }
        releaseName();
    }
    if (whyNot.empty()) {
        whyNot = "every JACK server name of the tests is in use";
    }
    return false;
}

bool JackServer::holdName(int slot) {
    const std::string base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    // O_CLOEXEC keeps the descriptor out of jackd: an inherited one would hold the flock even
    // after the test's process ended.
    nameLock = open((base + "/tovan-jack-name-" + std::to_string(slot) + ".lock").c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (nameLock >= 0 && flock(nameLock, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    releaseName();
    return false;
}

void JackServer::releaseName() {
    if (nameLock >= 0) {
        close(nameLock);
        nameLock = -1;
    }
}

bool JackServer::startAs(const std::string& name, std::string& whyNot) {
    serverName = name;
    pid = spawn(
        {JACKD_PATH, "-n", serverName, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"},
        folder + "/jackd.txt");
    if (pid < 0) {
        whyNot = "jackd did not start";
        return false;
    }
    // The wait ends on either of two outcomes, a listed system: port or a jackd that has exited;
    // pid tells them apart below.
    const bool answers = fixture::eventually(
        [&] {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                // Already reaped, so the number may be reused and stop() must not signal it.
                pid = -1;
                return true; // ended: it will not answer
            }
            return !ports("system:").empty();
        },
        20.0);
    if (!answers || pid < 0) {
        whyNot = "jackd did not come up: " + readWhole(folder + "/jackd.txt");
        stop();
        return false;
    }
    return true;
}

std::vector<std::string> JackServer::ports(const std::string& part) const {
    std::string output;
    std::vector<std::string> found;
    // A failed jack_lsp gives the same empty list as no match, which lets startAs poll before the
    // server is up.
    if (run({JACK_LSP_PATH, "-s", serverName}, &output) != 0) {
        return found;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

std::string JackServer::connections() const {
    std::string output;
    run({JACK_LSP_PATH, "-s", serverName, "-c"}, &output);
    return output;
}

bool JackServer::awaitPorts(const std::string& part, std::size_t count) const {
    return fixture::eventually([&] { return ports(part).size() >= count; }, 20.0);
}

bool JackServer::connect(const std::string& from, const std::string& to) const {
    return run({JACK_CONNECT_PATH, "-s", serverName, from, to}, nullptr) == 0;
}

// The guard matters: kill with a pid of -1 would signal every process this user may signal.
void JackServer::pause() {
    if (pid > 0) {
        ::kill(pid, SIGSTOP);
    }
}

void JackServer::resume() {
    if (pid > 0) {
        ::kill(pid, SIGCONT);
    }
}

// SIGCONT comes first because a paused server would not act on SIGTERM until continued. A second
// call does nothing, as pid is then -1.
void JackServer::stop() {
    if (pid > 0) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
        waitFor(pid, 20.0);
        pid = -1;
    }
}

// Gives the tool's exit status, or -1 if it did not start, was ended by a signal or overran 10
// seconds. Runs on one object share tool.txt, so they must not overlap.
int JackServer::run(const std::vector<std::string>& arguments, std::string* output) const {
    const std::string file = folder + "/tool.txt";
    const pid_t child = spawn(arguments, file);
    if (child < 0) {
        return -1;
    }
    const int status = waitFor(child, 10.0);
    if (output != nullptr) {
        *output = readWhole(file);
    }
    return status;
}

} // namespace audiotest
