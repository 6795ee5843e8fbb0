#pragma once

#include <bravok/BkException.hpp>
#include <tovanrecording/Recordings.hpp>
#include <tovanrecording/SampleConversion.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace recordingtest {

// A folder of its own for one test, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> serial{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder = std::filesystem::temp_directory_path() /
                 ("tovan-recording-" + std::to_string(stamp) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(folder);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Failure {
    std::string identifier;
    std::string message;
};

// The BkException that action throws; an empty identifier when it throws none.
inline Failure failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const bravok::BkException& error) {
        return Failure{error.getIdentifier(), error.getMessage()};
    }
    return Failure{};
}

// Runs action on a thread of its own and waits up to 30 seconds for it. Should it still run
// then (blocked in an open() of a FIFO, say), unblock() is called until it ends, so that a
// fault fails the test rather than hanging it. True when action ended in time by itself.
inline bool endsInTime(const std::function<void()>& action, const std::function<void()>& unblock) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread runner([&] {
        action();
        ended.set_value();
    });
    const bool inTime = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        unblock();
    }
    runner.join();
    return inTime;
}

// Every sample of a recording, read in pieces of `piece` samples, as doubles.
inline std::vector<double> readAll(tovanrecording::RecordingReader& reader, std::size_t piece) {
    const tovanrecording::SampleFormat format = reader.format().sampleFormat;
    std::vector<unsigned char> buffer(piece * tovanrecording::sampleSize(format));
    std::vector<double> all;
    for (;;) {
        const std::size_t count = reader.read(buffer.data(), piece);
        if (count == 0) {
            return all;
        }
        const std::size_t at = all.size();
        all.resize(at + count);
        tovanrecording::convertSamples(buffer.data(), format, all.data() + at,
                                       tovanrecording::SampleFormat::FLOAT64, count);
    }
}

} // namespace recordingtest
