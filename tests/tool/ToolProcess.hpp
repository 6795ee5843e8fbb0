#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace tooltest {

struct ToolResult {
    int exitCode = -1; // -1 when the process ended by a signal
    std::string out;
    std::string err;
};

// tovan-stream run as a child process with its standard output and error in files, standard
// input from /dev/null.
class ToolProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& arguments);
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    // Kills a process that is still running.
    ~ToolProcess();

    static ToolResult run(const std::vector<std::string>& arguments);

    void interrupt() const;
    std::string errorSoFar() const;
    // Waits for the process to end.
    ToolResult wait();

private:
    static std::string readFile(const std::string& path);

    std::string outPath;
    std::string errPath;
    pid_t pid = -1;
};

} // namespace tooltest
