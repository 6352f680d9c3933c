#pragma once
// The one boundary around calls into a CLAP plug-in's code (entry, factories, descriptors).
// A plug-in written in C++ may let an exception escape a C function; it must not unwind into
// host frames. The call then answers the fallback, as a plug-in that failed would.
//
// Any thread: the boundary holds no state.
#include <cstdint>
#include <utility>

// Runs call; answers its result, or fallback when anything escaped the plug-in.
template <typename Result, typename Call>
Result clapPluginCall(Result fallback, Call&& call) noexcept
{
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        return fallback;
    }
}

// The same for calls without a result.
template <typename Call>
void clapPluginCallVoid(Call&& call) noexcept
{
    try {
        std::forward<Call>(call)();
    } catch (...) {
    }
}

// Lists a plug-in hands over (plug-ins of one module, features of one plug-in) are read up to
// these counts, so a wrong count or a missing terminator cannot keep the host reading.
constexpr uint32_t kMaxClapPluginsPerModule = 4096;
constexpr uint32_t kMaxClapFeatures = 256;

// For the life-cycle calls whose failure leaves the instance in no defined state (creation,
// activation, extension queries, destruction): an escaping exception ends the process with one
// line on standard error naming the call. Only the host process of this plug-in is lost; the
// engine sees the connection end.
[[noreturn]] void clapPluginCallEscaped(const char* what) noexcept;

template <typename Call>
decltype(auto) clapPluginCallOrEnd(const char* what, Call&& call) noexcept
{
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        clapPluginCallEscaped(what);
    }
}
