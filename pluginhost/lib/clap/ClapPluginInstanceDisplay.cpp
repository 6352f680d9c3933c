// Mini curve display, gain-adjustment metering, project location and the render query of a
// CLAP instance: what the engine can show of the plug-in beyond its parameters.
//
// Threads: everything here runs on the main thread except readGainAdjustment (the audio thread,
// after process) and the host callbacks: get_hints answers on the calling thread, set_dynamic
// and changed report a wrong thread and carry out their work on the main thread.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/core/StringBuilder.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"
#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

// Returns false unless the render extension offers both has_hard_realtime_requirement and set and
// a plug-in is present; otherwise the plug-in's own answer is passed through, with false as the
// fallback clapPluginCall is given.
bool ClapPluginInstance::requiresRealtimeProcessing()
{
    queryExtensions();
    const clap_plugin_render* render = renderExtension;
    const clap_plugin* plugin = clapPlugin;
    if (render == nullptr || render->has_hard_realtime_requirement == nullptr || render->set == nullptr ||
        plugin == nullptr)
        return false;
    return clapPluginCall(false, [&] { return render->has_hard_realtime_requirement(plugin); });
}

// True only when the gain-adjustment metering extension exists and offers get, the one function
// readGainAdjustment calls.
bool ClapPluginInstance::hasGainAdjustmentMetering()
{
    queryExtensions();
    return gainAdjustmentMeteringExtension != nullptr && gainAdjustmentMeteringExtension->get != nullptr;
}

// Runs on the audio thread, so it never calls queryExtensions; until the main thread has set
// extensionsQueried it answers false and leaves decibels unchanged.
bool ClapPluginInstance::readGainAdjustment(double& decibels) noexcept
{
    // The cache is filled on the main thread before processing starts; the audio thread only
    // reads it.
    if (!extensionsQueried.load(std::memory_order_acquire))
        return false;
    const clap_plugin_gain_adjustment_metering* metering = gainAdjustmentMeteringExtension;
    const clap_plugin* plugin = clapPlugin;
    if (metering == nullptr || metering->get == nullptr || plugin == nullptr)
        return false;
    // NaN is the fallback handed to clapPluginCall, so a NaN, whether that fallback or a value the
    // plug-in returned, ends in false with decibels untouched.
    const double value =
        clapPluginCall(std::numeric_limits<double>::quiet_NaN(), [&] { return metering->get(plugin); });
    if (std::isnan(value))
        return false;
    decibels = value;
    return true;
}

// ---- Mini curve display -------------------------------------------------------------------

bool ClapPluginInstance::hasUsableMiniCurveDisplay()
{
    // Usable means all four plug-in functions this file calls are present, so later code can call
    // them without rechecking each pointer.
    queryExtensions();
    const clap_plugin_mini_curve_display* display = miniCurveDisplayExtension;
    return display != nullptr && display->get_curve_count != nullptr && display->render != nullptr &&
           display->set_observed != nullptr && display->get_axis_name != nullptr && clapPlugin != nullptr;
}

bool ClapPluginInstance::hasMiniCurveDisplay()
{
    return hasUsableMiniCurveDisplay();
}

std::vector<MiniCurveDisplayCurve> ClapPluginInstance::renderMiniCurveDisplay()
{
    std::vector<MiniCurveDisplayCurve> curves;
    // miniCurveRendering guards against re-entry: a render started from inside the plug-in's own
    // render returns an empty list.
    if (!hasUsableMiniCurveDisplay() || miniCurveRendering)
        return curves;
    const clap_plugin_mini_curve_display* display = miniCurveDisplayExtension;
    const clap_plugin* plugin = clapPlugin;
    // A count above kMaxMiniCurves is logged and clamped, so the buffers below never exceed that
    // many curves.
    uint32_t count = clapPluginCall(0u, [&] { return display->get_curve_count(plugin); });
    if (count > kMaxMiniCurves) {
        logError((StringBuilder() << "CLAP: plugin reported " << count << " mini curves; rendering the first "
                                  << kMaxMiniCurves)
                     .toString());
        count = kMaxMiniCurves;
    }
    // Nothing to draw into: the plug-in is not handed an empty array.
    if (count == 0)
        return curves;
    curves.resize(count);
    // data[i] is the plug-in-facing view of curves[i]; both vectors share count and index.
    std::vector<clap_mini_curve_display_curve_data> data(count);
    for (uint32_t i = 0; i < count; ++i) {
        curves[i].kind = 0;
        // Each curve starts as kMiniCurveValueCount zeros of kind 0, so values the plug-in leaves
        // unwritten read as zero.
        curves[i].values.assign(kMiniCurveValueCount, 0);
        data[i].curve_kind = CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_UNSPECIFIED;
        // The plug-in writes straight into curves[i].values, so curves must not be resized or
        // reassigned between here and the end of render, or these pointers would dangle.
        data[i].values = curves[i].values.data();
        data[i].values_count = kMiniCurveValueCount;
    }
    miniCurveRendering = true;
    // Example: count 3 and render returns 2, so curves is trimmed to 2; if render returns 5, the
    // misbehaviour is reported and all 3 curves are kept.
    const uint32_t rendered = clapPluginCall(0u, [&] { return display->render(plugin, data.data(), count); });
    miniCurveRendering = false;
    if (rendered > count)
        reportMisbehaviour(miniCurveOverrunReported,
                           String("plugin's mini curve display rendering overrun the rendenring buffer"));
    else
        curves.resize(rendered);
    return curves;
}

void ClapPluginInstance::fetchMiniCurveDisplayData()
{
    // A change announced from inside render is drawn by that render.
    if (!hasUsableMiniCurveDisplay() || miniCurveRendering)
        return;
    // Renders synchronously and sends the result as one notification; an empty vector is sent as
    // is.
    sendNotification(SmartPtr<PluginHostNotification>(new MiniCurveDisplayDataNotification(renderMiniCurveDisplay())));
}

void ClapPluginInstance::setMiniCurveDisplayIsObserved(bool observed)
{
    // The flag is stored even without a usable display, so onEditorIdle sees the engine's wish
    // whatever the plug-in offers.
    miniCurveObserved = observed;
    if (!hasUsableMiniCurveDisplay())
        return;
    const clap_plugin_mini_curve_display* display = miniCurveDisplayExtension;
    const clap_plugin* plugin = clapPlugin;
    clapPluginCallVoid([&] { display->set_observed(plugin, observed); });
    // Becoming observed fetches at once, so the engine gets a picture without waiting for the
    // plug-in to announce a change.
    if (observed)
        fetchMiniCurveDisplayData();
}

void ClapPluginInstance::onEditorIdle()
{
    // Dynamic curves are re-fetched on each editor idle tick, but only while the engine observes
    // them.
    if (miniCurveDynamic && miniCurveObserved)
        fetchMiniCurveDisplayData();
}

// ---- Project location -----------------------------------------------------------------------

bool ClapPluginInstance::wantsPluginProjectLocation()
{
    queryExtensions();
    return projectLocationExtension != nullptr && projectLocationExtension->set != nullptr;
}

void ClapPluginInstance::setPluginProjectLocation(const std::vector<ProjectLocationElement>& elements)
{
    queryExtensions();
    const clap_plugin_project_location* location = projectLocationExtension;
    const clap_plugin* plugin = clapPlugin;
    if (location == nullptr || location->set == nullptr || plugin == nullptr)
        return;
    // One element per engine element, in the same order.
    std::vector<clap_project_location_element> path(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const ProjectLocationElement& element = elements[i];
        clap_project_location_element& out = path[i];
        // Zeroing first clears padding and any bytes past the copied strings.
        std::memset(&out, 0, sizeof out);
        // An index of -1 means none: HAS_INDEX stays unset, so the value cast into index is not to
        // be read. Example: index 3 with hasColor sets both flags.
        out.flags = (element.index != -1 ? CLAP_PROJECT_LOCATION_HAS_INDEX : 0) |
                    (element.hasColor ? CLAP_PROJECT_LOCATION_HAS_COLOR : 0);
        out.kind = element.kind;
        out.track_kind = 0;
        out.index = static_cast<uint32_t>(element.index);
        // snprintf cuts id and name to their fixed field sizes and always ends them with a
        // terminator.
        std::snprintf(out.id, sizeof out.id, "%s", element.id.toUtf8().c_str());
        std::snprintf(out.name, sizeof out.name, "%s", element.name.toUtf8().c_str());
        out.color.alpha = element.alpha;
        out.color.red = element.red;
        out.color.green = element.green;
        out.color.blue = element.blue;
    }
    const uint32_t count = static_cast<uint32_t>(path.size());
    clapPluginCallVoid([&] { location->set(plugin, path.data(), count); });
}

// ---- Host callbacks ---------------------------------------------------------------------------

bool ClapPluginInstance::clapMiniCurveDisplayGetHints(const clap_host* host, uint32_t kind,
                                                      clap_mini_curve_display_curve_hints* hints) noexcept
{
    // false is the answer when the instance cannot be reached through hostCallback.
    return hostCallback(host, false, [kind, hints](ClapPluginInstance& instance) {
        // The hints are constant: reported off the main thread, answered anyway.
        instance.checkMainThread("clap_host_mini_curve_display.get_hints");
        // Only the gain-response kind has hints; any other kind, or a null hints pointer, answers
        // false and writes nothing.
        if (kind != static_cast<uint32_t>(CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_GAIN_RESPONSE) || hints == nullptr)
            return false;
        hints->x_min = 19.0;
        hints->x_max = 20000.0;
        hints->y_min = -30.0;
        hints->y_max = 30.0;
        return true;
    });
}

void ClapPluginInstance::clapMiniCurveDisplaySetDynamic(const clap_host* host, bool isDynamic) noexcept
{
    hostCallbackVoid(host, [isDynamic](ClapPluginInstance& instance) {
        // The same work runs inline on the main thread or is posted there, so miniCurveDynamic is
        // only written on the main thread.
        auto work = [self = &instance, isDynamic] {
            self->miniCurveDynamic = isDynamic;
            self->sendMiniCurveDisplayIsDynamic();
        };
        if (instance.checkMainThread("clap_host_mini_curve_display.set_dynamic"))
            work();
        else
            instance.runOnMainThread(work);
    });
}

void ClapPluginInstance::clapMiniCurveDisplayChanged(const clap_host* host, uint32_t flags) noexcept
{
    hostCallbackVoid(host, [flags](ClapPluginInstance& instance) {
        const bool curvesChanged = (flags & CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED) != 0;
        auto work = [self = &instance] { self->fetchMiniCurveDisplayData(); };
        // Flags other than CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED cause no work on either thread;
        // off the main thread the call is still reported.
        if (instance.checkMainThread("clap_host_mini_curve_display.changed")) {
            if (curvesChanged)
                work();
        } else if (curvesChanged) {
            instance.runOnMainThread(work);
        }
    });
}

const void* ClapPluginInstance::displayHostExtension(const char* id)
{
    // A function-local static table lives for the whole program, so the pointer handed to the
    // plug-in stays valid after this returns.
    static const clap_host_mini_curve_display miniCurveDisplay = {
        &ClapPluginInstance::clapMiniCurveDisplayGetHints, &ClapPluginInstance::clapMiniCurveDisplaySetDynamic,
        &ClapPluginInstance::clapMiniCurveDisplayChanged};
    if (id != nullptr && std::strcmp(id, CLAP_EXT_MINI_CURVE_DISPLAY) == 0)
        return &miniCurveDisplay;
    return nullptr;
}
