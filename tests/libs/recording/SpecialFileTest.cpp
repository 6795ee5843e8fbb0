// A recording is a regular file: a FIFO, a device or a socket where one is read or written is
// refused at once, with a message that says what the path is, never a read or a write that waits
// for a peer or never ends.
#include "RecordingTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using recordingtest::failureOf;
using recordingtest::TempFolder;
using recordingtest::writeBytes;

// Opening the other end without waiting lets an open() that waits for it go on.
void openOtherEnd(const std::string& fifo, int flags) {
    const int end = ::open(fifo.c_str(), flags | O_NONBLOCK);
    if (end >= 0) {
        ::close(end);
    }
}

struct Special {
    const char* name;
    const char* file;    // opened or created, in the test's folder
    const char* special; // the FIFO or link made in the folder
    bool create;
    const char* identifier;
    const char* reason;
};

TEST(SpecialFileTest, IsRefusedAtOnce) {
    const Special cases[] = {
        {"CsvFifo", "pipe.csv", "pipe.csv", false, "couldNotOpen",
         "the file '%' is a FIFO (named pipe), and a recording is a regular file"},
        {"RawFifo", "pipe.raw", "pipe.raw", false, "couldNotOpen", "is a FIFO"},
        {"SidecarFifo", "data.raw", "data.json", false, "couldNotOpen",
         "its sidecar '%' is a FIFO"},
        {"WavFifo", "pipe.wav", "pipe.wav", false, "couldNotOpen", "is a FIFO"},
        {"RecordToFifo", "out.csv", "out.csv", true, "couldNotCreate", "is a FIFO"},
        {"RecordRawWithFifoSidecar", "out.raw", "out.json", true, "couldNotCreate",
         "its sidecar '%' is a FIFO"},
        {"CsvOfZeros", "zero.csv", nullptr, false, "couldNotOpen", "is a character device"},
        {"SidecarOfZeros", "zeros.raw", nullptr, false, "couldNotOpen",
         "its sidecar '%' is a character device"},
    };
    for (const Special& each : cases) {
        SCOPED_TRACE(each.name);
        if (!TOVAN_RECORDING_HAS_SNDFILE &&
            std::string(each.file).find(".wav") != std::string::npos) {
            continue; // a build without libsndfile refuses a WAV as a format it does not read
        }
        TempFolder folder;
        const std::string path = folder.path(each.file);
        std::string special;
        if (each.special != nullptr) {
            special = folder.path(each.special);
            ASSERT_EQ(mkfifo(special.c_str(), 0600), 0);
        } else {
            // A link to the device, of the name the recording needs.
            const std::string json = folder.path("zeros.json");
            special = std::string(each.file) == "zeros.raw" ? json : path;
            ASSERT_EQ(symlink("/dev/zero", special.c_str()), 0);
        }
        if (special != path) {
            writeBytes(path, "");
        }
        recordingtest::Failure failure;
        const bool inTime = recordingtest::endsInTime(
            [&] {
                failure = failureOf([&] {
                    if (each.create) {
                        tovanrecording::RecordingFormat format;
                        format.sampleRate = 1000.0;
                        tovanrecording::createRecording(path, format)->finish();
                    } else {
                        const auto reader = tovanrecording::openRecording(path);
                        recordingtest::readAll(*reader, 64);
                    }
                });
            },
            [&] { openOtherEnd(special, each.create ? O_RDONLY : O_WRONLY); });
        EXPECT_TRUE(inTime) << "it waited in open() for the other end";
        EXPECT_EQ(failure.identifier, std::string("tovan:recording:") + each.identifier)
            << failure.message;
        std::string reason = each.reason;
        const std::size_t mark = reason.find('%');
        if (mark != std::string::npos) {
            reason.replace(mark, 1, special);
        }
        EXPECT_NE(failure.message.find(reason), std::string::npos) << failure.message;
    }
}

} // namespace
#endif
