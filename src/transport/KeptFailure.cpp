#include "transport/KeptFailure.hpp"

#include <bravok/BkException.hpp>

#include <new>
#include <stdexcept>
#include <utility>

namespace tovancore {

namespace {
// A pump's thread: whether it notes the client's failures, and the one noted last (held only
// until the pump takes it, so that nothing of the client's outlives the run on this thread).
struct ThreadNotes {
    bool watched = false;
    std::exception_ptr clientFailure;
};

ThreadNotes& notes() {
    thread_local ThreadNotes threadNotes;
    return threadNotes;
}
} // namespace

void KeptFailure::watchThisThread() noexcept {
    ThreadNotes& own = notes();
    own.watched = true;
    own.clientFailure = nullptr;
}

void KeptFailure::noteClientFailure() noexcept {
    ThreadNotes& own = notes();
    if (own.watched) {
        own.clientFailure = std::current_exception();
    }
}

std::exception_ptr KeptFailure::of(std::exception_ptr thrown) noexcept {
    const std::exception_ptr clients = std::exchange(notes().clientFailure, nullptr);
    if (thrown == clients) {
        return thrown;
    }
    try {
        return copyOf(thrown);
    } catch (...) {
        // No memory for the copy: the standard library's own std::bad_alloc.
        return std::current_exception();
    }
}

// Each copy is made by the library's code from what the original says, while the module that
// threw it is still loaded; the original ends with the caller's pointer.
std::exception_ptr KeptFailure::copyOf(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const bravok::BkException& error) {
        return std::make_exception_ptr(
            bravok::BkException(error.getIdentifier(), error.getMessage()));
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(std::bad_alloc());
    } catch (const std::exception& error) {
        return std::make_exception_ptr(std::runtime_error(error.what()));
    } catch (...) {
        return std::make_exception_ptr(std::runtime_error(UNKNOWN_MESSAGE));
    }
}

} // namespace tovancore
