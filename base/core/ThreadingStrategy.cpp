#include "base/core/ThreadingStrategy.h"

#include <stdexcept>
#include <utility>

namespace base::core {

ThreadingStrategy::ThreadingStrategy(std::unique_ptr<StrategyImpl> impl, int32_t threadCount, const String& name)
    : mImpl(std::move(impl)), mThreadCount(threadCount), mName(name) {
    // Checked here so that getImpl never needs to.
    if (!mImpl) throw std::invalid_argument("threading strategy without an implementation");
}

ThreadingStrategy::~ThreadingStrategy() = default;

}  // namespace base::core
