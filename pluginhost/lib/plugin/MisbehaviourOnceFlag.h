#pragma once

// MisbehaviourOnceFlag: remembers that one kind of plug-in misbehaviour has been reported, so
// that the engine is told once per kind and instance (PluginInstance::reportMisbehaviour).
// Owned by the instance (or a format class) as a plain member; a caller that wants a report on
// every call passes a fresh flag.
//
// Threads: reports come from any thread (audio threads included), so the flag is atomic;
// markReported tells exactly one caller that it was first.

#include <atomic>

class MisbehaviourOnceFlag
{
public:
    MisbehaviourOnceFlag() = default;
    MisbehaviourOnceFlag(const MisbehaviourOnceFlag&) = delete;
    MisbehaviourOnceFlag& operator=(const MisbehaviourOnceFlag&) = delete;

    bool isReported() const { return mReported.load(std::memory_order_acquire); }
    // Sets the flag; true for the one caller that found it clear.
    bool markReported() { return !mReported.exchange(true, std::memory_order_acq_rel); }

private:
    std::atomic<bool> mReported{false};
};
