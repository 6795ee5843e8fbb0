#pragma once

#include <exception>

namespace tovancore {

// What a pump keeps of the exception that ended its run, for the client to be thrown later. The
// client may keep that exception (std::current_exception) past the channel, and so past the
// unloading of the device's module: an exception object whose type, destructor or what() live in
// that module would then run code that is gone. So the pump keeps a copy made here, in the
// library, of every exception but the client's own (those that the client's dataReceived or
// dataSent threw on the pump's thread, whose code is the client's): a bravok::BkException as a
// BkException with the same identifier and message, std::bad_alloc as std::bad_alloc, any other
// std::exception as a std::runtime_error with the same what(), and anything else as a
// std::runtime_error that says so. Every call is made on the pump's thread.
class KeptFailure {
public:
    // The message of the copy of an exception that is no std::exception.
    static constexpr const char* UNKNOWN_MESSAGE = "The pump stopped on an exception of a type "
                                                   "unknown to the library.";

    // What a pump notes on its thread of the client's failures. The pump owns it: a thread-local
    // object that ends an exception object at the thread's end is what crashes some runtimes
    // (mingw's thread-local destructors, at the exit of a thread of a DLL), so the thread keeps
    // only a pointer to it, which needs no ending.
    struct ThreadNotes {
        std::exception_ptr clientFailure; // the one noted last, until the pump takes it
    };

    // At the start of each run, on the pump's thread: the client's failures on this thread are
    // noted in notes from now on, until unwatchThisThread().
    static void watchThisThread(ThreadNotes& notes) noexcept;
    // At the end of each run, on the pump's thread: nothing more is noted, and nothing noted is
    // held.
    static void unwatchThisThread() noexcept;
    // In a handler around the client's dataReceived or dataSent: the exception being handled is
    // the client's own (noted only on a watched thread).
    static void noteClientFailure() noexcept;
    // What the pump keeps of thrown: thrown itself when it is the client's failure noted last on
    // this thread, else the library's copy (see above).
    static std::exception_ptr of(std::exception_ptr thrown) noexcept;

private:
    static std::exception_ptr copyOf(const std::exception_ptr& thrown);
};

} // namespace tovancore
