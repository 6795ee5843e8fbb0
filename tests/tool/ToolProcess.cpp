#include "ToolProcess.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

namespace tooltest {

namespace {

// The three ends the child inherits; the parent closes them once the child holds its copies.
struct ChildEnds {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE error = INVALID_HANDLE_VALUE;

    ~ChildEnds() {
        for (HANDLE handle : {input, output, error}) {
            if (handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
            }
        }
    }
};

// A pipe whose write end the child inherits and whose read end stays with the test alone, so
// that the reader sees the end of the data once the child (its only writer) has ended.
bool makePipe(HANDLE& readEnd, HANDLE& writeEnd) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// The tool's standard streams are in text mode, which ends each line with "\r\n"; the tests
// compare text as the tool wrote it, and a lone '\r' (a progress line) must stay visible.
std::string asWritten(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines.push_back(text[i]);
        }
    }
    return lines;
}

} // namespace

std::string ToolProcess::quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    // Backslashes are literal except in a run that ends at a quote or at the closing quote: there
    // each one is doubled, and a quote in the argument gets one more backslash of its own.
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted.push_back(c);
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const ToolOptions& options)
    : binaryOutput(options.binaryOutput) {
    std::string commandLine = quoteArgument(TOVAN_STREAM_PATH);
    for (const std::string& argument : arguments) {
        commandLine += ' ' + quoteArgument(argument);
    }

    ChildEnds child;
    HANDLE outRead = INVALID_HANDLE_VALUE;
    HANDLE errRead = INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    child.input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr);
    if (child.input == INVALID_HANDLE_VALUE || !makePipe(outRead, child.output)) {
        ADD_FAILURE() << "cannot make the tool's standard input and output: error "
                      << GetLastError();
        return;
    }
    if (!makePipe(errRead, child.error)) {
        ADD_FAILURE() << "cannot make the tool's standard error: error " << GetLastError();
        CloseHandle(outRead);
        return;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child.input;
    startup.hStdOutput = child.output;
    startup.hStdError = child.error;
    PROCESS_INFORMATION information{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // A process group of its own, so that interrupt() can send Ctrl-Break to the tool alone.
    const char* const folder =
        options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
    if (!CreateProcessA(TOVAN_STREAM_PATH, line.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_PROCESS_GROUP, nullptr, folder, &startup, &information)) {
        ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
        CloseHandle(outRead);
        CloseHandle(errRead);
        return;
    }
    CloseHandle(information.hThread);
    process = information.hProcess;
    processId = information.dwProcessId;
    startReader(outRead, out);
    startReader(errRead, err);
}

ToolProcess::~ToolProcess() {
    if (process != nullptr) {
        TerminateProcess(process, 1);
        wait();
    }
    joinReaders();
}

void ToolProcess::startReader(void* pipe, std::string& text) {
    // The thread owns the read end; it ends when every write end is closed.
    readers.emplace_back([this, pipe, &text] {
        char chunk[4096];
        DWORD length = 0;
        while (ReadFile(pipe, chunk, sizeof(chunk), &length, nullptr) && length > 0) {
            std::lock_guard<std::mutex> guard(textMutex);
            text.append(chunk, length);
        }
        CloseHandle(pipe);
    });
}

void ToolProcess::joinReaders() {
    for (std::thread& reader : readers) {
        if (reader.joinable()) {
            reader.join();
        }
    }
    readers.clear();
}

bool ToolProcess::interrupt() const {
    // The tool shares the test's console; Ctrl-Break goes to its process group alone.
    return process != nullptr && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId);
}

bool ToolProcess::hasEnded() {
    return process == nullptr || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

bool ToolProcess::underWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string ToolProcess::errorSoFar() const {
    std::lock_guard<std::mutex> guard(textMutex);
    return asWritten(err);
}

ToolResult ToolProcess::wait() {
    ToolResult result;
    if (process != nullptr) {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        process = nullptr;
        // Codes with both top bits set are exception statuses: the process crashed.
        result.exitCode = (code & 0xC0000000u) == 0xC0000000u ? -1 : static_cast<int>(code);
    }
    joinReaders();
    std::lock_guard<std::mutex> guard(textMutex);
    result.out = binaryOutput ? out : asWritten(out);
    result.err = asWritten(err);
    return result;
}

} // namespace tooltest

#else

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tooltest {

namespace {

std::string makeTempFile(const char* stem) {
    std::string pattern = ::testing::TempDir() + "tovan-stream-" + stem + "-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0) {
        ADD_FAILURE() << "cannot make a temporary file from " << pattern;
        return "/dev/null";
    }
    close(descriptor);
    return path.data();
}

} // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const ToolOptions& options)
    : outPath(options.outputPath.empty() ? makeTempFile("out") : options.outputPath),
      errPath(makeTempFile("err")), ownsOutput(options.outputPath.empty()) {
    std::vector<std::string> all{TOVAN_STREAM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }
    const int failure = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": error " << failure;
        pid = -1;
    }
}

ToolProcess::~ToolProcess() {
    if (pid > 0) {
        if (!ended) {
            kill(pid, SIGKILL);
        }
        wait();
    }
    if (ownsOutput) {
        std::remove(outPath.c_str());
    }
    std::remove(errPath.c_str());
}

bool ToolProcess::interrupt() const { return signal(SIGINT); }

bool ToolProcess::signal(int number) const { return pid > 0 && kill(pid, number) == 0; }

bool ToolProcess::hasEnded() {
    if (pid > 0 && !ended) {
        ended = waitpid(pid, &endStatus, WNOHANG) == pid;
    }
    return pid <= 0 || ended;
}

std::string ToolProcess::errorSoFar() const { return readFile(errPath); }

ToolResult ToolProcess::wait() {
    ToolResult result;
    if (pid > 0) {
        int status = endStatus;
        while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.out = ownsOutput ? readFile(outPath) : "";
    result.err = readFile(errPath);
    return result;
}

std::string ToolProcess::readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace tooltest

#endif

namespace tooltest {

ToolResult ToolProcess::run(const std::vector<std::string>& arguments, const ToolOptions& options) {
    ToolProcess process(arguments, options);
    return process.wait();
}

} // namespace tooltest
