// Mini curve display, gain-adjustment metering, project location and the render query of a
// CLAP instance, through the project's test plug-in loaded with dlopen: curves rendered into
// their records and sent, the observed and dynamic switches, the host hints, what the plug-in
// receives, and the designed outcome of bad answers (overrun, zero or huge curve counts,
// missing, partial and throwing extensions).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/core/String.h"
#include "clap/abi/All.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"
#include "support/ClapInfoInstanceFixture.h"
#include "support/WireBytes.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;

// Looks up the host's mini curve display table through the static displayHostExtension, so a test
// can call set_dynamic, changed and get_hints as the plug-in would. The dereference relies on the
// lookup answering CLAP_EXT_MINI_CURVE_DISPLAY, which the first test checks.
const clap_host_mini_curve_display& curveTable()
{
    return *static_cast<const clap_host_mini_curve_display*>(
        ClapPluginInstance::displayHostExtension(CLAP_EXT_MINI_CURVE_DISPLAY));
}

// The values the test plug-in renders into curve c.
std::vector<uint16_t> renderedValues(uint32_t c)
{
    // Curve c holds 128 values of 1000*(c+1)+v. For example, curve 1 runs from 2000 to 2127, so
    // any mix-up of curves or values shows in the comparison.
    std::vector<uint16_t> values;
    for (uint32_t v = 0; v < 128; ++v)
        values.push_back(uint16_t(1000 * (c + 1) + v));
    return values;
}

// This is the exact reason text expected when render's answer exceeds the number of curves the
// host gave it.
const char kOverrun[] = "plugin's mini curve display rendering overrun the rendenring buffer";

TEST(ClapDisplayHostExtensions, AnswerOnlyTheMiniCurveDisplayId)
{
    // Only the exact id is answered. Neighbouring versions, the draft id, other extensions' ids,
    // the empty string and null all give nullptr. The null case is streamed as "null", because
    // streaming a null char pointer is undefined.
    EXPECT_NE(ClapPluginInstance::displayHostExtension("clap.mini-curve-display/3"), nullptr);
    for (const char* other : {"clap.mini-curve-display/2", "clap.mini-curve-display.draft/3",
                              "clap.gain-adjustment-metering/0", "clap.project-location/2", "",
                              static_cast<const char*>(nullptr)})
        EXPECT_EQ(ClapPluginInstance::displayHostExtension(other), nullptr) << (other ? other : "null");
}

using ClapDisplay = ClapInfoInstanceFixture;

TEST_F(ClapDisplay, CapabilitiesFollowTheExtensionsTheEngineLearnsThemAtStart)
{
    // Each case pairs a test plug-in id with the four capabilities the instance should report
    // right after create.
    const struct {
        const char* id;
        bool realtime, metering, curves, location;
    } cases[] = {
        {kInfoId, true, true, true, true},
        {kGainId, false, false, false, false},
        {kInfoPartialId, false, false, false, false},
        // Functions that throw count as answers of false; the tables themselves are complete.
        {kInfoThrowingId, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ClapPluginInstance& instance = create(c.id, 0, true);
        EXPECT_EQ(instance.requiresRealtimeProcessing(), c.realtime);
        EXPECT_EQ(instance.hasGainAdjustmentMetering(), c.metering);
        EXPECT_EQ(instance.hasMiniCurveDisplay(), c.curves);
        EXPECT_EQ(instance.wantsPluginProjectLocation(), c.location);
        EXPECT_FALSE(instance.miniCurveDisplayIsDynamic());
        // Each of the four capability notifications must be queued exactly once during creation.
        // seen counts matches across the casts, so a missing or duplicated notification fails the
        // check against 4.
        int seen = 0;
        for (const auto& response : takeQueued()) {
            if (auto* n = dynamic_cast<HasGainAdjustmentMeteringNotification*>(response.get())) {
                ++seen;
                EXPECT_EQ(n->_hasMetering, c.metering);
            }
            if (auto* n = dynamic_cast<HasMiniCurveDisplayNotification*>(response.get())) {
                ++seen;
                EXPECT_EQ(n->_hasDisplay, c.curves);
            }
            if (auto* n = dynamic_cast<MiniCurveDisplayIsDynamicNotification*>(response.get())) {
                ++seen;
                EXPECT_FALSE(n->_isDynamic);
            }
            if (auto* n = dynamic_cast<SetWantsPluginProjectLocationNotification*>(response.get())) {
                ++seen;
                EXPECT_EQ(n->_wantsLocation, c.location);
            }
        }
        EXPECT_EQ(seen, 4);
        // Without a usable display nothing is rendered or sent.
        if (!c.curves) {
            // With no usable display, render gives an empty list, and neither an explicit fetch
            // nor switching observation on queues anything.
            EXPECT_TRUE(instance.renderMiniCurveDisplay().empty());
            instance.fetchMiniCurveDisplayData();
            instance.setMiniCurveDisplayIsObserved(true);
            EXPECT_TRUE(takeQueued().empty());
        }
    }
}

TEST_F(ClapDisplay, TheRenderModeReachesThePluginAtActivation)
{
    // create's last argument chooses real-time or offline rendering. The probe reports the mode
    // the plug-in received.
    create(kInfoId, 0, false, true);
    EXPECT_EQ(probe()->render_mode(plugin()), CLAP_RENDER_REALTIME);
    create(kInfoId, 0, false, false);
    EXPECT_EQ(probe()->render_mode(plugin()), CLAP_RENDER_OFFLINE);
}

// render's answer against the curves it was given: clipped, or kept with one report.
TEST_F(ClapDisplay, RenderedCurvesAreClippedToTheAnswerAndOverrunIsReported)
{
    // count is the number of curves the plug-in reports, and answer is what its render call
    // returns. For {3, 5}, three buffers are given, five are claimed, and the three are kept with
    // an overrun report. For UINT32_MAX, the buffers are capped at kMaxMiniCurves, so the answer
    // still exceeds them.
    const struct {
        uint32_t count, answer;
        size_t curves;
        bool overrun;
        uint32_t renderCalls;
    } cases[] = {
        {2, 2, 2, false, 1},
        {3, 5, 3, true, 1},
        {3, 1, 1, false, 1},
        {3, 0, 0, false, 1},
        {0, 0, 0, false, 0},  // zero curves: nothing to render into, render is not called
        {0, 4, 0, false, 0},
        {UINT32_MAX, UINT32_MAX, ClapPluginInstance::kMaxMiniCurves, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " curves, answer " << c.answer);
        ClapPluginInstance& instance = create(kInfoId);
        // This makes the plug-in report c.count curves and return c.answer from render.
        probe()->set_curves(plugin(), c.count, c.answer);
        std::vector<MiniCurveDisplayCurve> curves = instance.renderMiniCurveDisplay();
        ASSERT_EQ(curves.size(), c.curves);
        for (uint32_t i = 0; i < curves.size(); ++i) {
            // Every kept curve has kind 0 and the values the plug-in wrote into that curve's
            // buffer.
            EXPECT_EQ(curves[i].kind, 0);
            EXPECT_EQ(curves[i].values, renderedValues(i)) << i;
        }
        EXPECT_EQ(probe()->render_calls(plugin()), c.renderCalls);
        // The overrun is reported once. The second render on the same instance, with the same
        // answers, adds no further report.
        EXPECT_EQ(takeMisbehaviours(), c.overrun ? std::vector<std::string>{kOverrun} : std::vector<std::string>{});
        instance.renderMiniCurveDisplay();
        EXPECT_TRUE(takeMisbehaviours().empty());
    }
}

TEST_F(ClapDisplay, ObservingFetchesOnceAtOnceAndUnobservingFetchesNothing)
{
    ClapPluginInstance& instance = create(kInfoId);
    // Switching observation on tells the plug-in, then fetches at once and sends one data
    // notification carrying both curves.
    instance.setMiniCurveDisplayIsObserved(true);
    EXPECT_TRUE(probe()->is_observed(plugin()));
    auto sent = takeQueuedOf<MiniCurveDisplayDataNotification>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]->_curves.size(), 2u);
    EXPECT_EQ(sent[0]->_curves[1].values, renderedValues(1));

    instance.setMiniCurveDisplayIsObserved(false);
    EXPECT_FALSE(probe()->is_observed(plugin()));
    // The plug-in saw one call per switch: on, then off.
    EXPECT_EQ(probe()->observed_calls(plugin()), 2u);
    EXPECT_TRUE(takeQueued().empty());
    // Not dynamic: idle ticks fetch nothing even while observed.
    instance.setMiniCurveDisplayIsObserved(true);
    takeQueued();
    instance.onEditorIdle();
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(ClapDisplay, DynamicAndObservedCurvesAreSentOnEveryIdleTick)
{
    ClapPluginInstance& instance = create(kInfoId);
    // The plug-in's set_dynamic is mirrored in the instance and forwarded as exactly one
    // notification.
    curveTable().set_dynamic(clapHost(), true);
    EXPECT_TRUE(instance.miniCurveDisplayIsDynamic());
    auto dynamic = takeQueuedOf<MiniCurveDisplayIsDynamicNotification>();
    ASSERT_EQ(dynamic.size(), 1u);
    EXPECT_TRUE(dynamic[0]->_isDynamic);

    // Being dynamic alone is not enough; idle ticks send curves only while the display is also
    // observed.
    instance.onEditorIdle();
    EXPECT_TRUE(takeQueued().empty()) << "not observed yet";
    instance.setMiniCurveDisplayIsObserved(true);
    // This drops the fetch sent on switching observation on, so each tick's count below stands
    // alone.
    takeQueued();
    for (int tick = 0; tick < 3; ++tick) {
        instance.onEditorIdle();
        EXPECT_EQ(takeQueuedOf<MiniCurveDisplayDataNotification>().size(), 1u) << tick;
    }
    // Clearing dynamic stops the per-tick sends even though the display is still observed.
    curveTable().set_dynamic(clapHost(), false);
    takeQueued();
    instance.onEditorIdle();
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(ClapDisplay, ChangedFetchesOnlyForTheCurveBit)
{
    // Only the curve-changed bit fetches. In CLAP's flag layout, 3 holds both the curve and
    // axis-name bits and sends one notification. 0xFFFFFFFE sets every bit but the curve bit and
    // sends none.
    const struct {
        uint32_t flags;
        size_t sent;
    } cases[] = {{CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED, 1},
                 {CLAP_MINI_CURVE_DISPLAY_AXIS_NAME_CHANGED, 0},
                 {3, 1},
                 {0, 0},
                 {0xFFFFFFFEu, 0}};
    // One instance serves all cases, so each count also proves that nothing was left over from the
    // previous case.
    create(kInfoId);
    for (const auto& c : cases) {
        curveTable().changed(clapHost(), c.flags);
        EXPECT_EQ(takeQueuedOf<MiniCurveDisplayDataNotification>().size(), c.sent) << c.flags;
    }
}

TEST_F(ClapDisplay, CallbacksOffTheMainThreadAreReportedAndCarriedOutThere)
{
    ClapPluginInstance& instance = create(kInfoId);
    // All three callbacks come from a thread other than the main one.
    std::thread other([this] {
        curveTable().set_dynamic(clapHost(), true);
        curveTable().changed(clapHost(), CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED);
        clap_mini_curve_display_curve_hints hints{};
        curveTable().get_hints(clapHost(), 1, &hints);
    });
    other.join();
    // Right after join, the flag is unchanged: the set_dynamic call was posted, and runPostedWork
    // carries it out on the main thread.
    EXPECT_FALSE(instance.miniCurveDisplayIsDynamic());
    runPostedWork();
    EXPECT_TRUE(instance.miniCurveDisplayIsDynamic());
    // Misbehaviour reports are held until sendQueuedMisbehaviours. So the posted work's
    // notifications come first: dynamic, then the data fetched for changed. They are followed by
    // the three reports in the order of the calls.
    instance.sendQueuedMisbehaviours();
    std::vector<std::string> names;
    std::vector<std::string> reasons;
    for (const auto& response : takeQueued()) {
        names.push_back(response->getTypeName());
        if (auto* m = dynamic_cast<PluginMisbehavingNotification*>(response.get()))
            reasons.push_back(m->_reason.toUtf8());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MiniCurveDisplayIsDynamicNotification",
                                               "MiniCurveDisplayDataNotification", "PluginMisbehavingNotification",
                                               "PluginMisbehavingNotification", "PluginMisbehavingNotification"}));
    // This is the shared ending of the three reasons, which are compared character for character.
    const std::string tail = "() on the wrong thread, is must be called on the main thraed.";
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "Plugin called clap_host_mini_curve_display.set_dynamic" + tail,
                           "Plugin called clap_host_mini_curve_display.changed" + tail,
                           "Plugin called clap_host_mini_curve_display.get_hints" + tail}));
}

TEST_F(ClapDisplay, HintsAreGivenForGainResponseOnly)
{
    create(kInfoId);
    clap_mini_curve_display_curve_hints hints{};
    // Only the gain-response kind gets hints, with x from 19 to 20000 and y from -30 to 30.
    ASSERT_TRUE(curveTable().get_hints(clapHost(), CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_GAIN_RESPONSE, &hints));
    EXPECT_EQ(hints.x_min, 19.0);
    EXPECT_EQ(hints.x_max, 20000.0);
    EXPECT_EQ(hints.y_min, -30.0);
    EXPECT_EQ(hints.y_max, 30.0);
    // Every other kind, including 0 and the largest value, returns false. The caller's struct
    // stays as it was, which is checked through its first and last fields.
    for (uint32_t kind : {0u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
        clap_mini_curve_display_curve_hints untouched{1.0, 2.0, 3.0, 4.0};
        EXPECT_FALSE(curveTable().get_hints(clapHost(), kind, &untouched)) << kind;
        EXPECT_EQ(untouched.x_min, 1.0);
        EXPECT_EQ(untouched.y_max, 4.0);
    }
    // A null hints pointer or a null host returns false, and none of these refusals reports a
    // misbehaviour.
    EXPECT_FALSE(curveTable().get_hints(clapHost(), 1, nullptr));
    EXPECT_FALSE(curveTable().get_hints(nullptr, 1, &hints));
    EXPECT_TRUE(takeMisbehaviours().empty());
}

TEST_F(ClapDisplay, TheGainAdjustmentIsReadForProcessing)
{
    ClapPluginInstance& instance = create(kInfoId);
    // decibels starts at 1.0, so a failed read can be seen to leave it untouched.
    double decibels = 1.0;
    ASSERT_TRUE(instance.readGainAdjustment(decibels));
    EXPECT_EQ(decibels, -3.0);
    // A NaN reading is refused and leaves the output unchanged.
    probe()->set_gain_adjustment(plugin(), std::nan(""));
    decibels = 1.0;
    EXPECT_FALSE(instance.readGainAdjustment(decibels)) << "NaN is no reading";
    EXPECT_EQ(decibels, 1.0);
    // A plug-in without metering, with a partial table or with a throwing one gives false, and
    // decibels keeps the 1.0 from above.
    for (const char* id : {kGainId, kInfoPartialId, kInfoThrowingId}) {
        ClapPluginInstance& other = create(id);
        EXPECT_FALSE(other.readGainAdjustment(decibels)) << id;
        EXPECT_EQ(decibels, 1.0);
    }
}

// This converts id and name through c_str into String. Colour fields are not set here; callers set
// them on the result.
ProjectLocationElement element(const std::string& id, const std::string& name, int32_t index, uint8_t kind)
{
    ProjectLocationElement e;
    e.id = String(id.c_str());
    e.name = String(name.c_str());
    e.index = index;
    e.kind = kind;
    return e;
}

TEST_F(ClapDisplay, TheProjectLocationReachesThePluginInItsLayout)
{
    ClapPluginInstance& instance = create(kInfoId);
    // The path holds a project with index -1, a track whose id and name are longer than the
    // plug-in's fixed fields, and a device with a UTF-8 name.
    std::vector<ProjectLocationElement> path = {
        element("project-1", "My Song", -1, CLAP_PROJECT_LOCATION_PROJECT),
        element(std::string(1100, 'i'), std::string(300, 'n'), 3, CLAP_PROJECT_LOCATION_TRACK),
        element("dev", "Gitarre \xc3\xa4", 0, CLAP_PROJECT_LOCATION_DEVICE),
    };
    path[1].hasColor = true;
    path[1].alpha = 0x80;
    path[1].red = 0x11;
    path[1].green = 0x22;
    path[1].blue = 0x33;
    instance.setPluginProjectLocation(path);

    ASSERT_EQ(probe()->location_calls(plugin()), 1u);
    ASSERT_EQ(probe()->location_count(plugin()), 3u);
    clap_project_location_element got[3];
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(probe()->location_element(plugin(), i, &got[i]));

    EXPECT_EQ(got[0].flags, 0u);
    EXPECT_EQ(got[0].kind, CLAP_PROJECT_LOCATION_PROJECT);
    // Index -1 sets no HAS_INDEX flag and arrives as 0xFFFFFFFF, which has the same bits as -1.
    EXPECT_EQ(got[0].index, 0xFFFFFFFFu);
    EXPECT_STREQ(got[0].id, "project-1");
    EXPECT_STREQ(got[0].name, "My Song");

    EXPECT_EQ(got[1].flags, CLAP_PROJECT_LOCATION_HAS_INDEX | CLAP_PROJECT_LOCATION_HAS_COLOR);
    EXPECT_EQ(got[1].kind, CLAP_PROJECT_LOCATION_TRACK);
    // The element carries no track kind, so the field stays 0.
    EXPECT_EQ(got[1].track_kind, 0u);
    EXPECT_EQ(got[1].index, 3u);
    // The 1100-character id is cut to 1023 and the 300-character name to 255. Each keeps one byte
    // of its fixed array for the terminating zero.
    EXPECT_EQ(std::string(got[1].id), std::string(1023, 'i'));
    EXPECT_EQ(std::string(got[1].name), std::string(255, 'n'));
    EXPECT_EQ(got[1].color.alpha, 0x80);
    EXPECT_EQ(got[1].color.red, 0x11);
    EXPECT_EQ(got[1].color.green, 0x22);
    EXPECT_EQ(got[1].color.blue, 0x33);

    // Index 0 still counts as an index and sets HAS_INDEX. The UTF-8 bytes of the name arrive
    // unchanged.
    EXPECT_EQ(got[2].flags, CLAP_PROJECT_LOCATION_HAS_INDEX);
    EXPECT_STREQ(got[2].name, "Gitarre \xc3\xa4");

    // An empty path is handed over as such.
    instance.setPluginProjectLocation({});
    // An empty path still calls the plug-in, with a count of zero.
    EXPECT_EQ(probe()->location_calls(plugin()), 2u);
    EXPECT_EQ(probe()->location_count(plugin()), 0u);
}

TEST_F(ClapDisplay, WithoutAUsableOrWithAThrowingExtensionTheLocationGoesNowhere)
{
    // probe() may be null for a plug-in without the probe, so the location check runs only where
    // one exists. Any data sent for these plug-ins must carry no curves, and none of them may
    // produce a misbehaviour report.
    for (const char* id : {kGainId, kInfoPartialId, kInfoThrowingId}) {
        SCOPED_TRACE(id);
        ClapPluginInstance& instance = create(id);
        instance.setPluginProjectLocation({element("p", "Song", -1, CLAP_PROJECT_LOCATION_PROJECT)});
        instance.setMiniCurveDisplayIsObserved(true);
        instance.onEditorIdle();
        if (const TestPluginProbe* p = probe()) {
            EXPECT_EQ(p->location_count(plugin()), 0u);
        }
        // The throwing display renders nothing: get_curve_count's failure counts as no curves.
        for (const auto& data : takeQueuedOf<MiniCurveDisplayDataNotification>())
            EXPECT_TRUE(data->_curves.empty());
        EXPECT_TRUE(takeMisbehaviours().empty());
    }
}

}  // namespace

namespace {

// changed(curves) from inside render: that render draws the change; one notification.
TEST_F(ClapDisplay, ChangedFromInsideRenderIsDrawnByThatRender)
{
    create(kInfoId);
    // Inside its render, the plug-in calls changed with the curve bit again. The unary plus turns
    // the captureless lambda into the plain function pointer the probe takes.
    probe()->set_reentrant_call(
        plugin(), +[](const clap_host* h) { curveTable().changed(h, CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED); },
        kReenterCurveRender);
    // The outer changed starts one render. The nested changed is covered by that same render, so
    // there is one notification and one render call.
    curveTable().changed(clapHost(), CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED);
    auto sent = takeQueuedOf<MiniCurveDisplayDataNotification>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->_curves.size(), 2u);
    EXPECT_EQ(probe()->render_calls(plugin()), 1u);
}

}  // namespace

namespace {

// The engine's requests, written and read back as they travel, carried out on the instance.
TEST_F(ClapDisplay, TheEnginesRequestsReachThePluginFromTheirWireForm)
{
    ClapPluginInstance& instance = create(kInfoId);
    // This writes a request's fields to bytes and reads them into a fresh request of the same
    // type. The instance then runs exactly what the receiving side decodes.
    auto roundTrip = [](const PluginHostRequest& sent, PluginHostRequest& received) {
        wire_test::Bytes bytes;
        wire_test::RecordingOutputStream out(bytes);
        sent.writeFields(out);
        wire_test::LittleEndianInput in(bytes);
        received.readFields(in);
    };

    SetPluginProjectLocationRequest location;
    location._elements = {element("p", "Song", -1, CLAP_PROJECT_LOCATION_PROJECT),
                          element("t", "Bass", 2, CLAP_PROJECT_LOCATION_TRACK)};
    SetPluginProjectLocationRequest locationRead;
    roundTrip(location, locationRead);
    locationRead.executeOnInstance(instance);
    ASSERT_EQ(probe()->location_count(plugin()), 2u);
    clap_project_location_element track;
    ASSERT_TRUE(probe()->location_element(plugin(), 1, &track));
    EXPECT_STREQ(track.name, "Bass");
    // The track's index 2 survives the round trip and sets HAS_INDEX.
    EXPECT_EQ(track.index, 2u);
    EXPECT_EQ(track.flags, CLAP_PROJECT_LOCATION_HAS_INDEX);

    MiniCurveDisplayIsObservedRequest observed;
    observed._value = true;
    MiniCurveDisplayIsObservedRequest observedRead;
    roundTrip(observed, observedRead);
    observedRead.executeOnInstance(instance);
    EXPECT_TRUE(probe()->is_observed(plugin()));
    // The decoded request acts like setMiniCurveDisplayIsObserved(true): the plug-in is told, and
    // one fetch is sent at once.
    EXPECT_EQ(takeQueuedOf<MiniCurveDisplayDataNotification>().size(), 1u);

    MiniCurveDisplayFetchDataRequest fetch;
    // The fetch request is run directly, without a round trip.
    fetch.executeOnInstance(instance);
    auto sent = takeQueuedOf<MiniCurveDisplayDataNotification>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]->_curves.size(), 2u);
    // Wire: int32 curve count, per curve int32 kind, int32 value count, the values as int16.
    wire_test::Bytes bytes;
    wire_test::RecordingOutputStream out(bytes);
    sent[0]->writeFields(out);
    // There are 4 bytes for the count, then per curve 4 for the kind, 4 for the value count and
    // 128 values of 2 bytes each. With two curves that is 4 + 2 * 264 = 532.
    ASSERT_EQ(bytes.size(), 4u + 2 * (8 + 128 * 2));
    // The first 16 bytes, little-endian, are count 2, kind 0, value count 128, then 1000 and 1001
    // from renderedValues(0).
    EXPECT_EQ(wire_test::hex(wire_test::Bytes(bytes.begin(), bytes.begin() + 16)),
              "02 00 00 00 00 00 00 00 80 00 00 00 E8 03 E9 03");
}

}  // namespace
