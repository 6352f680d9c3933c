#pragma once

// The reference count the test plug-in's objects share: an object starts with its maker's
// reference and deletes itself at the last release. A class lists it as a base and answers
// addRef and release with addReference and releaseReference.

#include <atomic>

#include "pluginterfaces/base/funknown.h"

namespace vst3_test_plugin {

class CountedTestObject
{
public:
    virtual ~CountedTestObject() = default;

protected:
    Steinberg::uint32 addReference() { return ++mReferences; }
    Steinberg::uint32 releaseReference()
    {
        const Steinberg::uint32 left = --mReferences;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<Steinberg::uint32> mReferences{1};
};

}  // namespace vst3_test_plugin
