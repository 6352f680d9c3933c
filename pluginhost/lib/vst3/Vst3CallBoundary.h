#pragma once
// The one boundary around calls into a VST 3 plug-in's code (module entry and exit, factory,
// component, processor, controller and every other interface it hands out). A plug-in written
// in C++ may let an exception escape an interface method; it must not unwind into host frames.
// The call then answers the fallback, as a plug-in that failed would (for tresult calls
// kInternalError, see vst3Call).
//
// Any thread: the boundary holds no state.
#include <cstdint>
#include <utility>

#include "pluginterfaces/base/funknown.h"

// Runs call; answers its result, or fallback when anything escaped the plug-in. escaped, when
// given, is set when that happened (for callers that report it once).
template <typename Result, typename Call>
Result vst3PluginCall(Result fallback, Call&& call, bool* escaped = nullptr) noexcept
{
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        if (escaped != nullptr)
            *escaped = true;
        return fallback;
    }
}

// A call that answers a tresult: an escaping exception reads as kInternalError.
template <typename Call>
Steinberg::tresult vst3Call(Call&& call, bool* escaped = nullptr) noexcept
{
    return vst3PluginCall<Steinberg::tresult>(Steinberg::kInternalError, std::forward<Call>(call), escaped);
}

// The same for calls without a result.
template <typename Call>
void vst3PluginCallVoid(Call&& call, bool* escaped = nullptr) noexcept
{
    try {
        std::forward<Call>(call)();
    } catch (...) {
        if (escaped != nullptr)
            *escaped = true;
    }
}

// Asks object for the interface I; null when the object is null, refuses, answers a null
// pointer or throws. The caller owns the one reference of a non-null result.
template <typename I>
I* vst3Query(Steinberg::FUnknown* object) noexcept
{
    if (object == nullptr)
        return nullptr;
    void* result = nullptr;
    const Steinberg::tresult answer =
        vst3Call([&] { return object->queryInterface(I::iid, &result); });
    if (answer != Steinberg::kResultOk)
        return nullptr;  // a pointer given with a refusal is not owned by us
    return static_cast<I*>(result);
}

// Whether a TUID a caller gave names the interface id wanted (byte for byte).
inline bool vst3IsIid(const Steinberg::TUID iid, const Steinberg::FUID& wanted) noexcept
{
    return iid != nullptr && Steinberg::FUID::fromTUID(iid) == wanted;
}

// Releases one reference the host owns and nulls the pointer.
template <typename I>
void vst3Release(I*& object) noexcept
{
    I* held = object;
    object = nullptr;
    if (held != nullptr)
        vst3PluginCall<Steinberg::uint32>(0, [&] { return held->release(); });
}

// Bounds of what the host reads from a plug-in: a wrong count cannot keep the host reading or
// make it allocate without limit.
constexpr int32_t kMaxVst3ClassesPerModule = 4096;
constexpr int32_t kMaxVst3BusesPerDirection = 128;
constexpr int32_t kMaxVst3ChannelsPerBus = 1024;
