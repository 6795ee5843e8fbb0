// tovan-stream on a terminal: a pseudo-terminal of a given size is the tool's controlling
// terminal, as a shell's would be, and what the tool writes is laid out as a terminal does
// (wrapping at the last column) to see what a person sees: one progress line that fits, that
// follows the terminal's size, and a summary that starts its own line after Ctrl-C.
#if !defined(_WIN32)

#include "RecordingTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: only so that a fault cannot hang the suite.
constexpr std::chrono::seconds DEADLINE(60);

// A progress line as the tool draws it: "12.3 s ...".
const std::regex PROGRESS("^[0-9]+\\.[0-9] s( |$)");

// The screen of a terminal of some width: text, carriage return, line feed, erase to the end of
// the line (ESC [ K), other escape sequences skipped, and a line that reaches the last column
// going on on the next row, as xterm does.
class Screen {
public:
    explicit Screen(std::size_t columns) : columns(columns), rows(1) {}

    void feed(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const char c = bytes[at];
            if (c == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
                std::size_t end = at + 2;
                while (end < bytes.size() &&
                       !std::isalpha(static_cast<unsigned char>(bytes[end]))) {
                    ++end;
                }
                if (end < bytes.size() && bytes[end] == 'K' && column < rows[row].size()) {
                    rows[row].resize(column);
                }
                at = end;
            } else if (c == '\r') {
                column = 0;
                pendingWrap = false;
            } else if (c == '\n') {
                nextRow();
                pendingWrap = false;
            } else if (static_cast<unsigned char>(c) >= 0x20) {
                put(c);
            }
        }
    }

    void resize(std::size_t newColumns) { columns = newColumns; }
    const std::vector<std::string>& lines() const { return rows; }

private:
    void nextRow() {
        ++row;
        if (row == rows.size()) {
            rows.emplace_back();
        }
    }

    void put(char c) {
        if (pendingWrap || column >= columns) {
            nextRow();
            column = 0;
            pendingWrap = false;
        }
        if (rows[row].size() <= column) {
            rows[row].resize(column + 1, ' ');
        }
        rows[row][column] = c;
        ++column;
        pendingWrap = column == columns;
    }

    std::size_t columns;
    std::vector<std::string> rows;
    std::size_t row = 0;
    std::size_t column = 0;
    bool pendingWrap = false;
};

// The tool with a new pseudo-terminal as its controlling terminal and its standard input,
// output and error, in the terminal modes of a login shell's: echo, ^C for SIGINT.
class TerminalTool {
public:
    TerminalTool(const std::vector<std::string>& arguments, unsigned short columns) {
        std::vector<std::string> all{TOVAN_STREAM_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& each : all) {
            argv.push_back(each.data());
        }
        argv.push_back(nullptr);
        termios modes{};
        modes.c_iflag = ICRNL;
        modes.c_oflag = OPOST | ONLCR;
        modes.c_cflag = CS8 | CREAD;
        modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | IEXTEN;
        modes.c_cc[VINTR] = 3;
        modes.c_cc[VMIN] = 1;
        cfsetispeed(&modes, B38400);
        cfsetospeed(&modes, B38400);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        pid = forkpty(&master, nullptr, &modes, &size);
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    TerminalTool(const TerminalTool&) = delete;
    TerminalTool& operator=(const TerminalTool&) = delete;

    ~TerminalTool() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) {
            close(master);
        }
    }

    bool started() const { return pid > 0; }
    const std::string& output() const { return text; }

    // Reads what the tool writes until done() holds or the tool has closed the terminal; false
    // when the deadline came first.
    bool readUntil(const std::function<bool()>& done) {
        const Clock::time_point end = Clock::now() + DEADLINE;
        while (!done()) {
            if (closed || Clock::now() > end) {
                return done();
            }
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char bytes[4096];
            const ssize_t count = read(master, bytes, sizeof bytes);
            if (count <= 0) {
                closed = true; // EIO once the tool has ended
            } else {
                text.append(bytes, static_cast<std::size_t>(count));
            }
        }
        return true;
    }

    // The terminal now has this width: the kernel tells the tool with SIGWINCH.
    void resize(unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ioctl(master, TIOCSWINSZ, &size);
    }

    // A person pressing Ctrl-C: the terminal echoes "^C" and sends SIGINT.
    void pressCtrlC() { (void)!write(master, "\x03", 1); }

    // The exit status once the tool has ended, -1 when it did not end by itself.
    int finish() {
        readUntil([] { return false; });
        const Clock::time_point end = Clock::now() + DEADLINE;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int master = -1;
    pid_t pid = -1;
    std::string text;
    bool closed = false;
};

// The progress lines drawn from offset on: what each carriage return starts, up to the erase of
// the rest of the line.
std::vector<std::string> progressLines(const std::string& text, std::size_t offset = 0) {
    std::vector<std::string> found;
    std::size_t at = text.find('\r', offset);
    while (at != std::string::npos) {
        const std::size_t next = text.find_first_of("\r\n", at + 1);
        std::string piece = text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        const std::size_t erase = piece.find("\x1b[K");
        piece = piece.substr(0, erase);
        if (std::regex_search(piece, PROGRESS) && next != std::string::npos) {
            found.push_back(piece);
        }
        at = next == std::string::npos ? next : text.find('\r', next);
    }
    return found;
}

std::size_t widest(const std::vector<std::string>& lines) {
    std::size_t width = 0;
    for (const std::string& line : lines) {
        width = std::max(width, line.size());
    }
    return width;
}

// What the screen shows once the tool has ended: no progress line is left behind, and the
// summary starts a row of its own.
void expectCleanScreen(const Screen& screen, const std::string& text) {
    bool summary = false;
    for (const std::string& row : screen.lines()) {
        EXPECT_FALSE(std::regex_search(row, PROGRESS)) << "a progress line is left: " << row;
        if (row.find("summary:") != std::string::npos) {
            summary = true;
            EXPECT_EQ(row.rfind("summary: ", 0), 0u) << row;
            EXPECT_EQ(row.find("^C"), std::string::npos) << row;
        }
        EXPECT_NE(row.rfind("^C", 0), 0u) << row;
    }
    EXPECT_TRUE(summary) << text;
}

// In a terminal of 60 columns, then of 40, the progress line is redrawn in place within the
// width, so that it never scrolls; Ctrl-C leaves no "^C" on the summary's line.
TEST(ToolTerminal, ProgressLineFitsTheTerminalAndFollowsItsSize) {
    TerminalTool tool({"--duration", "0", "--option", "SampleRate=48000"}, 60);
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.readUntil([&] { return progressLines(tool.output()).size() >= 3; }))
        << tool.output();
    EXPECT_LE(widest(progressLines(tool.output())), 59u);
    Screen screen(60);
    screen.feed(tool.output());

    const std::size_t resizedAt = tool.output().size();
    tool.resize(40);
    // A line or two may have been on its way before the tool saw the new size.
    const auto narrowSince = [&] {
        const std::vector<std::string> lines = progressLines(tool.output(), resizedAt);
        std::size_t narrow = 0;
        for (const std::string& line : lines) {
            narrow = line.size() <= 39 ? narrow + 1 : 0;
        }
        return narrow;
    };
    ASSERT_TRUE(tool.readUntil([&] { return narrowSince() >= 3; })) << tool.output();
    screen.resize(40);
    screen.feed(tool.output().substr(resizedAt));

    const std::size_t before = tool.output().size();
    tool.pressCtrlC();
    EXPECT_EQ(tool.finish(), 0) << tool.output();
    ASSERT_NE(tool.output().find("^C", before), std::string::npos) << "the terminal echoed no ^C";
    screen.feed(tool.output().substr(before));
    expectCleanScreen(screen, tool.output());
    std::size_t progressRows = 0;
    for (const std::string& row : screen.lines()) {
        progressRows += row.find(" s  in ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(progressRows, 0u) << tool.output();
}

// A run that --duration bounds shows how much of it is done and how long it has left, and with
// --record how many bytes are in the file.
TEST(ToolTerminal, BoundedRunShowsTheShareDoneTheTimeLeftAndTheBytesRecorded) {
    const recordingtest::TempFolder folder;
    const std::filesystem::path recording = folder.path("terminal.csv");
    TerminalTool tool({"--duration", "50", "--direction", "in", "--option", "SampleRate=48000",
                       "--record", recording.string()},
                      100);
    ASSERT_TRUE(tool.started());
    const std::regex bounded("^[0-9]+\\.[0-9] s +[0-9]+%, [0-9]+ s left  in [0-9.]+k? .*"
                             "  rec [1-9][0-9.]* [kMG]?B$");
    const auto shown = [&] {
        for (const std::string& line : progressLines(tool.output())) {
            if (std::regex_match(line, bounded)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(tool.readUntil(shown)) << tool.output();
    EXPECT_LE(widest(progressLines(tool.output())), 99u);
    tool.pressCtrlC();
    EXPECT_EQ(tool.finish(), 0) << tool.output();
    Screen screen(100);
    screen.feed(tool.output());
    expectCleanScreen(screen, tool.output());
}

} // namespace

#endif
