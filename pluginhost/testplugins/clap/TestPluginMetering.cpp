// The test plug-in's clap.gain-adjustment-metering (the kMeteringId variant): the gain it
// applies, in dB, as a compressor would report its gain reduction. Audio thread.
#include <algorithm>
#include <limits>

#include "TestPlugin.h"
#include "clap/abi/ext/GainAdjustmentMetering.h"

namespace zelvor::testplugin {

const void* TestPlugin::gainMeteringExtension() noexcept {
    static const clap_plugin_gain_adjustment_metering metering = {&gainMeteringGet};
    return &metering;
}

double TestPlugin::gainMeteringGet(const clap_plugin* plugin) noexcept {
    const TestPlugin* self = from(plugin);
    if (self == nullptr || self->value(kParamBypass) >= 0.5) return std::numeric_limits<double>::quiet_NaN();
    return std::clamp(self->value(kParamGain) + self->gainModulation_.load(), -96.0, 48.0);
}

}  // namespace zelvor::testplugin
