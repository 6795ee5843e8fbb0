#include "SampleReader.hpp"

#include <algorithm>
#include <limits>

namespace tovanpython {

namespace {

// Every datum the stream handed out becomes ours at once, so none is lost when a later step
// throws.
std::vector<std::unique_ptr<std::vector<double>>> owned(const std::vector<void*>& data) {
    std::vector<std::unique_ptr<std::vector<double>>> pieces;
    pieces.reserve(data.size());
    for (void* const datum : data) {
        pieces.emplace_back(static_cast<std::vector<double>*>(datum));
    }
    return pieces;
}

} // namespace

std::unique_ptr<std::vector<double>> SampleReader::read(std::size_t count) {
    const std::lock_guard<std::mutex> guard(mutex);
    auto result = std::make_unique<std::vector<double>>();
    takeFromCarried(*result, count);
    const std::size_t missing = count - result->size();
    if (missing == 0) {
        return result;
    }
    std::vector<void*> data;
    unsigned int countRead = 0;
    const unsigned int asked = static_cast<unsigned int>(
        std::min<std::size_t>(missing, std::numeric_limits<unsigned int>::max()));
    stream.read(asked, data, countRead);
    std::vector<std::unique_ptr<std::vector<double>>> pieces = owned(data);
    if (result->empty() && pieces.size() == 1 && pieces.front()->size() == missing) {
        return std::move(pieces.front()); // one buffer, exactly: no copy
    }
    result->reserve(result->size() + countRead);
    for (auto& piece : pieces) {
        const std::size_t wanted = count - result->size();
        const std::size_t used = std::min(wanted, piece->size());
        result->insert(result->end(), piece->begin(), piece->begin() + used);
        if (used < piece->size()) {
            keepRest(std::move(piece), used);
        }
    }
    return result;
}

std::unique_ptr<std::vector<double>> SampleReader::readKept(std::size_t count) {
    const std::lock_guard<std::mutex> guard(mutex);
    auto result = std::make_unique<std::vector<double>>();
    takeFromCarried(*result, count);
    return result;
}

void SampleReader::discardKept() {
    const std::lock_guard<std::mutex> guard(mutex);
    carried.reset();
    carriedFrom = 0;
    publishKept();
}

void SampleReader::takeFromCarried(std::vector<double>& into, std::size_t count) {
    if (!carried) {
        return;
    }
    const std::size_t used = std::min(count, carried->size() - carriedFrom);
    into.insert(into.end(), carried->begin() + carriedFrom, carried->begin() + carriedFrom + used);
    carriedFrom += used;
    if (carriedFrom == carried->size()) {
        carried.reset();
        carriedFrom = 0;
    }
    publishKept();
}

// Only the last piece of a read can go beyond the request, and the carried samples were used up
// before the stream was read: so nothing is carried when this keeps the rest.
void SampleReader::keepRest(std::unique_ptr<std::vector<double>> piece, std::size_t used) {
    carried = std::move(piece);
    carriedFrom = used;
    publishKept();
}

void SampleReader::publishKept() {
    keptCount.store(carried ? carried->size() - carriedFrom : 0, std::memory_order_release);
}

} // namespace tovanpython
