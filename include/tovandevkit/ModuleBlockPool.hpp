#pragma once

#include <tovandevkit/SampleBlockPool.hpp>

// Each module that builds a SampleBuffer<T> has a pool of its own (hidden from other modules, so
// that no module's loader binds it to another's), which keeps the memory of its ended buffers
// for its next ones; SampleBuffer.hpp says what goes into it.
//
// Lifetime. The pool lives in the module's static memory and is trivially destructible; a
// closer, constructed when the module is loaded, closes it among the module's static destructors
// (when the module is unloaded, or at process exit). Closing gives every kept block back, so
// nothing the pool kept outlives the module's code. A buffer may still end after that, before
// the module is unloaded: at process exit a host's static object constructed before the module
// was loaded is destroyed after the module's statics, and may release the last buffers then.
// Its memory then goes straight back to the allocator.
namespace tovandevkit {
namespace detail {

// Closes the module's pool among the module's static destructors (see above).
class TOVANDEVKIT_MODULE_LOCAL ModuleBlockPoolCloser {
public:
    constexpr explicit ModuleBlockPoolCloser(SampleBlockPool& pool) noexcept : pool(pool) {}
    ModuleBlockPoolCloser(const ModuleBlockPoolCloser&) = delete;
    ModuleBlockPoolCloser& operator=(const ModuleBlockPoolCloser&) = delete;
    ~ModuleBlockPoolCloser() { pool.close(); }

private:
    SampleBlockPool& pool;
};

// Constant-initialised: usable before any dynamic initialiser of the module runs.
TOVANDEVKIT_MODULE_LOCAL inline SampleBlockPool moduleBlocks;
TOVANDEVKIT_MODULE_LOCAL inline ModuleBlockPoolCloser moduleBlocksCloser{moduleBlocks};

} // namespace detail

// This module's pool of sample memory. A module that keeps its own buffers' memory, or wants
// none kept, calls moduleBlockPool().setRetainedLimit(0) (on any thread, at any time; what is kept
// is then given back at once).
TOVANDEVKIT_MODULE_LOCAL inline SampleBlockPool& moduleBlockPool() noexcept {
    static_cast<void>(&detail::moduleBlocksCloser); // every unit that takes the pool closes it
    return detail::moduleBlocks;
}

} // namespace tovandevkit
