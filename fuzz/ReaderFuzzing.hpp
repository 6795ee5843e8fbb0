#pragma once

#include <bravok/BkException.hpp>
#include <tovanrecording/RecordingReader.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// What every reader fuzzer checks: a reader either reads whole frames until its end, or fails
// with a BkException "tovan:recording:..." and one sentence. Any other exception escapes and ends
// the run, as a crash or a sanitizer report does.
namespace readerfuzz {

[[noreturn]] inline void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "reader fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

inline void checkFailure(const bravok::BkException& error) {
    const std::string identifier = error.getIdentifier();
    const std::string message = error.getMessage();
    if (identifier.rfind("tovan:recording:", 0) != 0) {
        broken("an error outside the recording's identifiers", identifier);
    }
    if (message.empty() || message.back() != '.') {
        broken("an error message that is not a sentence", message);
    }
}

// Reads every sample in pieces of a few sizes; returns the samples read.
inline unsigned long long readAll(tovanrecording::RecordingReader& reader) {
    const unsigned int channels = reader.format().channels;
    if (channels == 0) {
        broken("a reader without channels", "");
    }
    const std::size_t sizes[] = {1, 7, 256};
    std::vector<unsigned char> buffer(256 * channels *
                                      tovanrecording::sampleSize(reader.format().sampleFormat));
    unsigned long long total = 0;
    for (std::size_t turn = 0;; ++turn) {
        const std::size_t wanted = sizes[turn % 3] * channels;
        const std::size_t count = reader.read(buffer.data(), wanted);
        if (count > wanted || count % channels != 0) {
            broken("a read that is not whole frames", std::to_string(count));
        }
        if (count == 0) {
            return total;
        }
        total += count;
    }
}

} // namespace readerfuzz
