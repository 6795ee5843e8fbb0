#include "transport/KeptFailure.hpp"

#include <bravok/BkException.hpp>

#include <new>
#include <stdexcept>
#include <utility>

namespace tovancore {

namespace {
// The notes of the pump whose run this thread is in, or null. Trivially destroyed.
thread_local KeptFailure::ThreadNotes* watchedNotes = nullptr;
} // namespace

void KeptFailure::watchThisThread(ThreadNotes& notes) noexcept {
    notes.clientFailure = nullptr;
    watchedNotes = &notes;
}

void KeptFailure::unwatchThisThread() noexcept {
    if (watchedNotes != nullptr) {
        watchedNotes->clientFailure = nullptr;
        watchedNotes = nullptr;
    }
}

void KeptFailure::noteClientFailure() noexcept {
    if (watchedNotes != nullptr) {
        watchedNotes->clientFailure = std::current_exception();
    }
}

std::exception_ptr KeptFailure::of(std::exception_ptr thrown) noexcept {
    const std::exception_ptr clients =
        watchedNotes != nullptr ? std::exchange(watchedNotes->clientFailure, nullptr) : nullptr;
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
