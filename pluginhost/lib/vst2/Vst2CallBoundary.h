#pragma once

// The one boundary around calls into a VST 2 plug-in's code (entry function, dispatcher,
// process, parameter calls). A plug-in written in C++ may let an exception escape; it must not
// unwind into host frames. The call then answers the fallback, as a plug-in that failed would,
// and `threw` (when given) tells the caller so it can report the misbehaviour.
//
// Any thread: the boundary holds no state.

#include <utility>

#include "vst2/abi/Vst2Abi.h"

template <typename Result, typename Call>
Result vst2PluginCall(Result fallback, Call&& call, bool* threw = nullptr) noexcept
{
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        if (threw != nullptr)
            *threw = true;
        return fallback;
    }
}

template <typename Call>
void vst2PluginCallVoid(Call&& call, bool* threw = nullptr) noexcept
{
    try {
        std::forward<Call>(call)();
    } catch (...) {
        if (threw != nullptr)
            *threw = true;
    }
}

// effect->dispatcher(...) through the boundary; 0 for a null effect or dispatcher.
inline intptr_t vst2Dispatch(vst2::AEffect* effect, int32_t opcode, int32_t index = 0,
                             intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f,
                             bool* threw = nullptr) noexcept
{
    if (effect == nullptr || effect->dispatcher == nullptr)
        return 0;
    return vst2PluginCall<intptr_t>(
        0, [&] { return effect->dispatcher(effect, opcode, index, value, ptr, opt); }, threw);
}

// The counts a plug-in declares are read up to these bounds: a wrong count cannot make the host
// allocate or index without end.
inline constexpr int32_t kMaxVst2Channels = 1024;       // as many as an audio context takes
inline constexpr int32_t kMaxVst2Parameters = 65536;    // parameter indexes travel as uint16
inline constexpr int32_t kMaxVst2Programs = 16384;
inline constexpr int32_t kMaxVst2ShellPlugins = 4096;
// A plug-in's chunk (effGetChunk) is taken up to this size; a larger answer is refused.
inline constexpr int64_t kMaxVst2ChunkBytes = int64_t{1} << 30;

// A count the plug-in declared, brought into 0..limit.
inline int32_t vst2BoundedCount(int32_t count, int32_t limit) noexcept
{
    return count < 0 ? 0 : (count > limit ? limit : count);
}
