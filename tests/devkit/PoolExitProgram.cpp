// Ends a module's buffer after the module's static destructors have run, as a host does whose
// static object, made before it loaded the module, still holds buffers at process exit: the
// module is still loaded, its pool already closed. The buffer's memory must then go back to the
// allocator, not into the closed pool, which would keep it past the module's unload. Exits 1
// with a message when the pool was not closed or keeps anything; the sanitizer jobs also see a
// leak or a wrong free. Argument: the module's path.
#include "ModuleFile.hpp"

#include <tovanplugin/IDataBuffer.hpp>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

using MakeBuffer = tovanplugin::IDataBuffer* (*)(unsigned int);
using KeptBytes = std::size_t (*)();
using IsClosed = bool (*)();

// Constructed before main, so destroyed after the module's statics (registered when main loads
// it): the last release runs once the module's pool has closed.
struct LastRelease {
    tovanstream::ModuleFile* module = nullptr;
    tovanplugin::IDataBuffer* buffer = nullptr;
    KeptBytes keptBytes = nullptr;
    IsClosed isClosed = nullptr;

    ~LastRelease() {
        if (buffer == nullptr) {
            return;
        }
        const bool closedBefore = isClosed();
        buffer->release();
        const std::size_t kept = keptBytes();
        if (!closedBefore || kept != 0) {
            std::fprintf(stderr, "the module's pool was %s and keeps %zu bytes after the release\n",
                         closedBefore ? "closed" : "still open", kept);
            std::_Exit(1);
        }
        std::puts("released after the module's pool closed; nothing kept");
        delete module; // unloads it
    }
} lastRelease;

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s module\n", argv[0]);
        return 2;
    }
    auto* const module = new tovanstream::ModuleFile(argv[1]);
    const auto make = reinterpret_cast<MakeBuffer>(module->function("poolExitMakeBuffer"));
    const auto keptBytes = reinterpret_cast<KeptBytes>(module->function("poolExitKeptBytes"));
    const auto isClosed = reinterpret_cast<IsClosed>(module->function("poolExitIsClosed"));
    if (!module->isLoaded() || make == nullptr || keptBytes == nullptr || isClosed == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1],
                     module->isLoaded() ? "lacks the test's functions" : module->failure().c_str());
        return 2;
    }
    // One buffer ended now leaves its memory in the pool, for the module's destructors to free.
    make(4096)->release();
    if (keptBytes() == 0) {
        std::fputs("the pool kept nothing of an ended buffer\n", stderr);
        return 1;
    }
    lastRelease.module = module;
    lastRelease.keptBytes = keptBytes;
    lastRelease.isClosed = isClosed;
    lastRelease.buffer = make(4096);
    return 0;
}
