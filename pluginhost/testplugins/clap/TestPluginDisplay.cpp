// The test plug-in's mini curve display, gain-adjustment metering, project location and render
// mode, answered from what the probe scripted and recorded for it (see TestPluginInfo.h).
#include <cstring>
#include <stdexcept>

#include "TestPluginInfo.h"
#include "clap/abi/ext/GainAdjustmentMetering.h"
#include "clap/abi/ext/MiniCurveDisplay.h"
#include "clap/abi/ext/Render.h"

namespace zelvor::testplugin {

namespace {

// Each function here finds the recorded data through infoOf and gives a neutral answer when there
// is none.
uint32_t curveCount(const clap_plugin* plugin) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->curveCount : 0;
}

// Fills only the curves it was given, with values that tell curve and position apart.
uint32_t curveRender(const clap_plugin* plugin, clap_mini_curve_display_curve_data* curves, uint32_t size) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    if (info == nullptr) return 0;
    // Counts the call and runs info's reenter hook for kReenterCurveRender before any curve is
    // written.
    ++info->renderCalls;
    info->reenter(kReenterCurveRender);
    // Value v of curve c is 1000*(c+1)+v, so curve 0 gets 1000, 1001, … and curve 1 gets 2000,
    // 2001, …. Null curve or value arrays are skipped. The count returned is the scripted
    // renderAnswer, not the number of curves filled.
    for (uint32_t c = 0; curves != nullptr && c < size; ++c) {
        curves[c].curve_kind = CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_GAIN_RESPONSE;
        for (uint32_t v = 0; curves[c].values != nullptr && v < curves[c].values_count; ++v)
            curves[c].values[v] = uint16_t(1000 * (c + 1) + v);
    }
    return info->renderAnswer;
}

// Records both how many times the host called and the last flag it passed.
void curveSetObserved(const clap_plugin* plugin, bool observed) noexcept {
    if (TestPluginInfo* info = infoOf(plugin)) {
        ++info->observedCalls;
        info->observed = observed;
    }
}

// Gives no axis names: always false, with the buffers left untouched.
bool curveAxisName(const clap_plugin*, uint32_t, char*, char*, uint32_t) noexcept { return false; }

double gainAdjustment(const clap_plugin* plugin) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    return info != nullptr ? info->gainAdjustment : 0.0;
}

// Keeps a copy of the host's path elements. A null path stores an empty location whatever count
// says.
void locationSet(const clap_plugin* plugin, const clap_project_location_element* path, uint32_t count) noexcept {
    TestPluginInfo* info = infoOf(plugin);
    if (info == nullptr) return;
    ++info->locationCalls;
    info->location.assign(path, path + (path != nullptr ? count : 0));
}

// The complete render table reports a hard realtime requirement.
bool hardRealtime(const clap_plugin*) noexcept { return true; }

// Every mode is accepted; the mode is recorded only when info exists.
bool renderSet(const clap_plugin* plugin, clap_plugin_render_mode mode) noexcept {
    if (TestPluginInfo* info = infoOf(plugin)) info->renderMode = mode;
    return true;
}

// The throwing functions let exceptions leave the C callbacks on purpose, each with the name of
// the host-facing function as its message.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(what); }

// These are not noexcept, unlike the working functions, so the throw reaches the caller instead of
// ending the process.
uint32_t throwingCurveCount(const clap_plugin*) { fail("mini_curve_display.get_curve_count"); }
uint32_t throwingRender(const clap_plugin*, clap_mini_curve_display_curve_data*, uint32_t) { fail("render"); }
void throwingSetObserved(const clap_plugin*, bool) { fail("mini_curve_display.set_observed"); }
double throwingGainAdjustment(const clap_plugin*) { fail("gain_adjustment_metering.get"); }
void throwingLocationSet(const clap_plugin*, const clap_project_location_element*, uint32_t) {
    fail("project_location.set");
}
bool throwingHardRealtime(const clap_plugin*) { fail("render.has_hard_realtime_requirement"); }

}  // namespace

// For each known id, one of three function-local static tables is chosen by kind, and every
// plug-in object shares them. None, a null id or an unknown id gives null.
const void* displayExtension(InfoKind kind, const char* id) noexcept {
    static const clap_plugin_mini_curve_display curves = {&curveCount, &curveRender, &curveSetObserved,
                                                          &curveAxisName};
    static const clap_plugin_gain_adjustment_metering metering = {&gainAdjustment};
    static const clap_plugin_project_location location = {&locationSet};
    static const clap_plugin_render render = {&hardRealtime, &renderSet};
    // get_axis_name is part of a usable display although the host never calls it.
    static const clap_plugin_mini_curve_display partialCurves = {&curveCount, &curveRender, &curveSetObserved,
                                                                 nullptr};
    // Partial tables leave the functions the host needs null. The partial render table keeps set,
    // so only the realtime query is missing.
    static const clap_plugin_gain_adjustment_metering partialMetering = {nullptr};
    static const clap_plugin_project_location partialLocation = {nullptr};
    static const clap_plugin_render partialRender = {nullptr, &renderSet};
    static const clap_plugin_mini_curve_display throwingCurves = {&throwingCurveCount, &throwingRender,
                                                                  &throwingSetObserved, &curveAxisName};
    static const clap_plugin_gain_adjustment_metering throwingMetering = {&throwingGainAdjustment};
    static const clap_plugin_project_location throwingLocation = {&throwingLocationSet};
    // The throwing render table keeps a working set, so only has_hard_realtime_requirement throws.
    static const clap_plugin_render throwingRenderTable = {&throwingHardRealtime, &renderSet};
    if (kind == InfoKind::None || id == nullptr) return nullptr;
    // Complete maps to 0 and Partial to 1; every other kind but None maps to the throwing tables
    // at 2.
    const int table = kind == InfoKind::Complete ? 0 : kind == InfoKind::Partial ? 1 : 2;
    if (std::strcmp(id, CLAP_EXT_MINI_CURVE_DISPLAY) == 0) {
        const void* tables[] = {&curves, &partialCurves, &throwingCurves};
        return tables[table];
    }
    if (std::strcmp(id, CLAP_EXT_GAIN_ADJUSTMENT_METERING) == 0) {
        const void* tables[] = {&metering, &partialMetering, &throwingMetering};
        return tables[table];
    }
    if (std::strcmp(id, CLAP_EXT_PROJECT_LOCATION) == 0) {
        const void* tables[] = {&location, &partialLocation, &throwingLocation};
        return tables[table];
    }
    if (std::strcmp(id, CLAP_EXT_RENDER) == 0) {
        const void* tables[] = {&render, &partialRender, &throwingRenderTable};
        return tables[table];
    }
    return nullptr;
}

}  // namespace zelvor::testplugin
