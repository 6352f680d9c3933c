/*
 * Turns a flag mask into trace words for a log line.
 */
#include "plugin/StateChangeFlags.h"

#include "base/core/StringBuilder.h"

void StateChangeFlags::appendTraceWords(base::core::StringBuilder& builder, uint32_t mask)
{
    static constexpr const char* kWords[] = {
        " param-values", " param-list", " io-buses", " io-buses-active-state",
        " io-bus-names", " latency", " params-name-or-default-value",
    };
    // Word i belongs to bit i, so bits above the seventh are ignored; mask 0x21 appends "
    // param-values latency".
    for (uint32_t i = 0; i < sizeof(kWords) / sizeof(kWords[0]); ++i) {
        if ((mask & (1u << i)) != 0)
            builder << kWords[i];
    }
}
