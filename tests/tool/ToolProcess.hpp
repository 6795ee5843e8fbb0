#pragma once

#include <string>
#include <vector>

#if defined(_WIN32)
#include <mutex>
#include <thread>
#else
#include <sys/types.h>
#endif

namespace tooltest {

struct ToolResult {
    int exitCode = -1; // -1 when the process ended by a signal (POSIX) or an exception (Windows)
    std::string out;
    std::string err;
};

// Where and how the tool runs, besides its arguments.
struct ToolOptions {
    std::string workingFolder; // empty: the test's own
    std::string outputPath;    // POSIX: standard output goes there instead (e.g. /dev/full)
    bool binaryOutput = false; // Windows: standard output is bytes, not text lines: kept as it is
};

// tovan-stream run as a child process with its standard input empty. On POSIX its standard output
// and error go to files; on Windows to pipes that two threads of the test read to the end.
class ToolProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& arguments,
                         const ToolOptions& options = ToolOptions());
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    // Kills a process that is still running.
    ~ToolProcess();

    static ToolResult run(const std::vector<std::string>& arguments,
                          const ToolOptions& options = ToolOptions());

    // Asks the tool to stop as Ctrl-C does (on Windows: Ctrl-Break to the tool's process group);
    // false when the request could not be sent.
    bool interrupt() const;
    std::string errorSoFar() const;
    // Whether the process has ended (it is then waited for by wait()).
    bool hasEnded();
#if !defined(_WIN32)
    // Sends the signal; false when it could not be sent.
    bool signal(int number) const;
#endif
    // Waits for the process to end.
    ToolResult wait();

#if defined(_WIN32)
    // One argument as the child's C runtime splits its command line back into argv.
    static std::string quoteArgument(const std::string& argument);
    // Wine run headless has no console that could carry a Ctrl-Break to the tool.
    static bool underWine();
#endif

private:
#if defined(_WIN32)
    void startReader(void* pipe, std::string& text);
    void joinReaders();

    void* process = nullptr; // HANDLE, null once waited for
    unsigned long processId = 0;
    // The reader threads append to out and err while the test may read err.
    bool binaryOutput = false;
    mutable std::mutex textMutex;
    std::string out;
    std::string err;
    std::vector<std::thread> readers;
#else
    static std::string readFile(const std::string& path);

    std::string outPath;
    std::string errPath;
    bool ownsOutput = true;
    pid_t pid = -1;
    int endStatus = 0;
    bool ended = false;
#endif
};

} // namespace tooltest
