// ClapPluginInstance's parameters against real plug-ins of the project's test module: the scan
// with its duplicates, failures, ranges that do not fit int32 and value names, the garbage
// plug-in's 70000 parameters and unterminated texts, value texts both ways, normalised values,
// indications, and the host callbacks rescan, clear, request_flush, params-origin and
// param-hovered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "host/PluginAudioContext.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/AllNotifications.h"
#include "support/TextCount.h"
#include "support/ClapInstanceTestFixture.h"
#include "support/StdoutCapture.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;

using ClapPluginInstanceParameterTest = ClapInstanceTestFixture;

using zelvor_test::countOf;

// Turns a String into UTF-8 but maps a null String to "(null)", so the expectations can tell an
// unset name, as on the bypass record, from an empty one.
std::string text(const String& value)
{
    return value.isNull() ? std::string("(null)") : value.toUtf8();
}

const clap_host_params& hostParams()
{
    // The params table comes from the same static lookup that HostTablesAnswerTheirIds checks for
    // a non-null answer, so dereferencing it here assumes that lookup succeeds.
    return *static_cast<const clap_host_params*>(ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS));
}

PluginParameterInfo& parameterOf(ClapPluginInstance& instance, uint32_t id)
{
    PluginParameterInfo* parameter = instance.findParameterById(id);
    // A missing id fails the test but does not abort it: the caller gets a reference either way,
    // so later expectations still run and report against the placeholder.
    EXPECT_NE(parameter, nullptr) << id;
    // One placeholder is shared by every failed lookup in the process, so anything a test writes
    // into it is seen by later failed lookups.
    static PluginParameterInfo none(nullptr, -1, -1);
    return parameter != nullptr ? *parameter : none;
}

TEST_F(ClapPluginInstanceParameterTest, ScanSkipsDuplicatesAndFailedIndexesAndReportsDuplicatesOnce)
{
    StdoutCapture capture;
    SmartPtr<ClapPluginInstance> instance = createStarted(kLabId);
    std::vector<int32_t> ids;
    std::vector<int32_t> indexes;
    // getParameters yields the records in scan order, so the two vectors below line up entry by
    // entry.
    for (const auto& parameter : instance->getParameters()) {
        ids.push_back(parameter->id);
        indexes.push_back(parameter->pluginIndex);
    }
    // The gaps in pluginIndex at 1, 2 and 8 are the plug-in entries the scan dropped as duplicates
    // or failed reads; pluginIndex keeps the plug-in's own numbering, not the position in the
    // list.
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 3, 4, 5, 6, 7, 9, 10}));
    // Of the entries sharing id 7, the first one scanned keeps its record, so its name is the one
    // that stays.
    EXPECT_EQ(parameterOf(*instance, kLabParamDuplicate).name.toUtf8(), "Seven");
    // Two duplicates, one report; a second scan adds none.
    instance->rebuildParameterList();
    // The count covers both scans, so a second report from rebuildParameterList would make it 2.
    EXPECT_EQ(countOf(capture.text(), "The param id 7 is not unique"), 1u) << capture.text();
}

TEST_F(ClapPluginInstanceParameterTest, RecordsCarryTheRangesFlagsAndValueNamesOfThePlugin)
{
    SmartPtr<ClapPluginInstance> instance = createStarted(kLabId);
    struct Case {
        uint32_t id;
        const char* name;
        int32_t min;
        int32_t max;
        double defaultValue;
        double origin;
        bool toggle, stepped, hidden, readOnly, automatable, modulatable, poly;
        size_t valueNames;
        const char* firstName;
        const char* lastName;
    };
    // Wide's default of 10/110 is the plain value 0 normalised in -10..100: (0 - (-10)) / (100 -
    // (-10)). The bool columns follow the order toggle, stepped, hidden, readOnly, automatable,
    // modulatable, poly.
    const Case cases[] = {
        {kLabParamDuplicate, "Seven", 0, 1, 0.25, -1.0, false, false, false, false, true, false, false, 0, "", ""},
        {kLabParamToggle, "Toggle", 0, 1, 1.0, -1.0, true, true, false, false, true, false, false, 2, "Off", "On"},
        // Stepped -10..100: names of -10..40 only.
        {kLabParamWide, "Wide steps", -10, 100, 10.0 / 110.0, -1.0, false, true, true, true, false, false, false, 51,
         "v=-10", "v=40"},
        // An empty range normalises everything to 0.
        {kLabParamFlat, "Flat", 5, 5, 0.0, -1.0, false, false, false, false, false, true, false, 0, "", ""},
        // A range beyond int32 saturates; the origin extension answers the plain value 0.
        {kLabParamHuge, "Huge", INT32_MIN, INT32_MAX, 0.75, 0.5, false, false, false, false, false, false, true, 0, "",
         ""},
        // A bypass keeps the empty values of a new record.
        {kLabParamBypass, "(null)", 0, 0, 0.0, 0.0, false, false, false, false, false, false, false, 0, "", ""},
        // A name that is not UTF-8 is read as Latin-1; per key and channel together are polyphonic.
        {kLabParamPoly, "Pol\xC3\xBF", 0, 1, 0.5, -1.0, false, false, false, false, false, true, true, 0, "", ""},
        {kLabParamNaN, "Not a range", 0, 0, 0.0, -1.0, false, false, false, false, false, false, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        const PluginParameterInfo& p = parameterOf(*instance, c.id);
        EXPECT_EQ(text(p.name), c.name) << c.id;
        // The short name matches the full name for every case except the bypass record, where both
        // stay null.
        EXPECT_EQ(text(p.shortName), c.id == kLabParamBypass ? "(null)" : c.name) << c.id;
        EXPECT_EQ(p.minValue, c.min) << c.id;
        EXPECT_EQ(p.maxValue, c.max) << c.id;
        EXPECT_DOUBLE_EQ(p.defaultValue, c.defaultValue) << c.id;
        EXPECT_DOUBLE_EQ(p.originValue, c.origin) << c.id;
        EXPECT_EQ(p.isToggle(), c.toggle) << c.id;
        EXPECT_EQ(p.isStepped(), c.stepped) << c.id;
        EXPECT_EQ(p.isHidden(), c.hidden) << c.id;
        EXPECT_EQ(p.isReadOnly(), c.readOnly) << c.id;
        EXPECT_EQ(p.isAutomatable(), c.automatable) << c.id;
        EXPECT_EQ(p.isModulatable(), c.modulatable) << c.id;
        EXPECT_EQ(p.isPolyphonicModulatable(), c.poly) << c.id;
        // An ASSERT here, so that front() and back() below are never called on an empty list of
        // value names.
        ASSERT_EQ(p.valueNames.size(), c.valueNames) << c.id;
        if (c.valueNames > 0) {
            EXPECT_EQ(text(p.valueNames.front()), c.firstName) << c.id;
            EXPECT_EQ(text(p.valueNames.back()), c.lastName) << c.id;
        }
    }
    // The bypass parameter's plug-in record is still refreshed.
    const ClapPluginInstance::ClapParamRecord* bypass = instance->getClapParamRecord(parameterOf(*instance, kLabParamBypass).pluginIndex);
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->id, kLabParamBypass);
    // The plug-in record holds the plug-in's max_value of 1.0, while the PluginParameterInfo for
    // the same parameter keeps 0..0.
    EXPECT_EQ(bypass->max_value, 1.0);
}

TEST_F(ClapPluginInstanceParameterTest, TooManyParametersAndUnterminatedTextsStayBounded)
{
    StdoutCapture capture;
    SmartPtr<ClapPluginInstance> instance = createStarted(kGarbageId);
    const std::string log = capture.text();
    // The plug-in reports 70000 parameters and the scan caps this at 65535. The warning must
    // appear exactly once; only the first 2000 characters of the log are printed on failure.
    EXPECT_EQ(countOf(log, "Plugin Test Garbage reports more parameter than Zelvor can manage: 70000. Shrinking the "
                           "parameter count to: 65535"),
              1u)
        << log.substr(0, 2000);
    // Index 6 repeats the gain's id.
    ASSERT_EQ(instance->getParameters().size(), 65534u);
    // 65535 scanned entries minus the one repeated id leaves 65534 records. The last of them comes
    // from plug-in index 65534, so pluginIndex still follows the plug-in's numbering.
    const PluginParameterInfo& last = *instance->getParameters().back();
    EXPECT_EQ(last.pluginIndex, 65534);
    // The plug-in fills the whole name buffer with 'x' and no terminator; the read stops at
    // CLAP_NAME_SIZE characters.
    EXPECT_EQ(last.name.toUtf8(), std::string(CLAP_NAME_SIZE, 'x'));
    // value_to_text fills the whole buffer without a terminator.
    EXPECT_EQ(instance->getParameterValueText(*instance->getParameters().back(), 0.5).toUtf8(), std::string(256, 'x'));
    // The garbage plug-in's last parameter normalises to 0.5, so the value read still works
    // despite the broken texts.
    EXPECT_DOUBLE_EQ(instance->getParameterNormalizedValue(last.id), 0.5);
}

TEST_F(ClapPluginInstanceParameterTest, ValueTextsGoBothWays)
{
    SmartPtr<ClapPluginInstance> gain = createStarted(kGainId);
    PluginParameterInfo& gainParameter = parameterOf(*gain, kParamGain);
    // The text lookup and its reverse must agree: 0.625 shows as "6.00 dB", and "6.00 dB" parses
    // back to 0.625.
    EXPECT_EQ(gain->getParameterValueText(gainParameter, 0.625).toUtf8(), "6.00 dB");
    EXPECT_DOUBLE_EQ(gain->getParameterNormalizedValueFromText(gainParameter, String("6.00 dB")), 0.625);
    // The current-value text uses the parameter's live value, not the 0.625 passed above, so it
    // shows the gain's present setting.
    EXPECT_EQ(gain->getCurrentParameterValueText(gainParameter).toUtf8(), "0.00 dB");
    // The mode parameter shows a name, not a number, for the normalised value 1.0.
    EXPECT_EQ(gain->getParameterValueText(parameterOf(*gain, kParamMode), 1.0).toUtf8(), "Hot");

    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    struct Case {
        uint32_t id;
        double normalized;
        const char* text;
    };
    // Wide at 0.5 is -10 + 0.5 * 110 = 45 and at 0.0 is -10. The lab plug-in prints numbers with a
    // two-character "v=" prefix.
    const Case cases[] = {
        {kLabParamWide, 0.5, "v=45"}, {kLabParamWide, 0.0, "v=-10"}, {kLabParamToggle, 1.0, "On"},
        {kLabParamDuplicate, 0.25, "v=0.25"}, {kLabParamHuge, 0.75, "v=5e+11"},
    };
    for (const Case& c : cases) {
        PluginParameterInfo& parameter = parameterOf(*lab, c.id);
        EXPECT_EQ(lab->getParameterValueText(parameter, c.normalized).toUtf8(), c.text) << c.id;
        // Toggle is skipped because its text has no "v=" prefix, so cutting two characters would
        // not leave a number.
        if (c.id != kLabParamToggle) {
            // c.text + 2 drops the "v=" prefix, so the plug-in gets the bare number: "45" must
            // come back as 0.5.
            EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValueFromText(parameter, String(c.text + 2)), c.normalized)
                << c.id;
        }
    }
    // Texts the plug-in refuses give the default; values outside the range are clamped.
    PluginParameterInfo& wide = parameterOf(*lab, kLabParamWide);
    // "loud" and the null String are both refused by the plug-in, so they fall back to Wide's
    // default of 10/110.
    EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValueFromText(wide, String("loud")), 10.0 / 110.0);
    EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValueFromText(wide, String()), 10.0 / 110.0);
    // 1000 lies above Wide's maximum of 100 and clamps to 1.0; -1000 lies below -10 and clamps to
    // 0.0.
    EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValueFromText(wide, String("1000")), 1.0);
    EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValueFromText(wide, String("-1000")), 0.0);
    // On Flat's empty range 5..5 even the exact value 5 normalises to 0.
    EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValueFromText(parameterOf(*lab, kLabParamFlat), String("5")), 0.0);
}

TEST_F(ClapPluginInstanceParameterTest, NormalisedValuesUseTheRecordedRange)
{
    // create, not createStarted, so no parameter scan has run yet when the next line reads a
    // value.
    SmartPtr<ClapPluginInstance> lab = create(kLabId);
    // Before the first scan the range is found through the plug-in.
    EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValue(kLabParamHuge), 0.75);
    // Starting runs the scan; every value below is then read against the recorded ranges.
    start(*lab);
    const struct {
        uint32_t id;
        double value;
    } cases[] = {{kLabParamDuplicate, 0.25}, {kLabParamWide, 10.0 / 110.0}, {kLabParamFlat, 0.0},
                 {kLabParamHuge, 0.75},      {kLabParamNaN, 0.0},           {99, 0.0}};
    // The NaN-range parameter and the unknown id 99 both read as 0.0, not as an error.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(lab->getParameterNormalizedValue(c.id), c.value) << c.id;
}

TEST_F(ClapPluginInstanceParameterTest, IndicationsReachThePluginWithAnOpaqueColour)
{
    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    // The journal is emptied first, so only the indication calls below show up in it.
    clearJournal(*lab);
    // In the journal the colour arrives with alpha 255 ahead of the red, green and blue values.
    // The second call's null label and description arrive as empty texts, which is why that entry
    // ends in two spaces.
    lab->setParameterMappingIndication(kLabParamHuge, true, 10, 20, 30, String("Knob 1"), String("Controller"));
    lab->setParameterMappingIndication(kLabParamHuge, false, 0, 0, 0, String(), String());
    lab->setParameterAutomationIndication(kLabParamHuge, 2, 1, 2, 3);
    EXPECT_EQ(journal(*lab), (std::vector<std::string>{"mapping 13 1 255,10,20,30 Knob 1 Controller",
                                                       "mapping 13 0 255,0,0,0  ", "automation 13 2 255,1,2,3"}));
    // Without the extension nothing happens.
    SmartPtr<ClapPluginInstance> gain = createStarted(kGainId);
    // The gain plug-in has no indication extension; these calls must return without effect or a
    // crash.
    gain->setParameterMappingIndication(kParamGain, true, 1, 2, 3, String("x"), String("y"));
    gain->setParameterAutomationIndication(kParamGain, 1, 1, 2, 3);
}

TEST_F(ClapPluginInstanceParameterTest, HostTablesAnswerTheirIds)
{
    // Each extension id the host serves gets its own table.
    EXPECT_NE(ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS), nullptr);
    EXPECT_NE(ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS_ORIGIN), nullptr);
    EXPECT_NE(ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAM_HOVERED), nullptr);
    // This string differs from the CLAP_EXT_PARAMS_ORIGIN constant, so a null answer shows the
    // match is exact, not by prefix.
    EXPECT_EQ(ClapPluginInstance::parametersHostExtension("clap.params-origin"), nullptr);
    EXPECT_EQ(ClapPluginInstance::parametersHostExtension(nullptr), nullptr);
    // A record that is not ours is ignored.
    clap_host foreign{};
    // A zeroed clap_host and a null host must be ignored by rescan, clear and request_flush alike.
    hostParams().rescan(&foreign, CLAP_PARAM_RESCAN_ALL);
    hostParams().rescan(nullptr, CLAP_PARAM_RESCAN_ALL);
    hostParams().clear(nullptr, 1, CLAP_PARAM_CLEAR_ALL);
    hostParams().request_flush(&foreign);
}

TEST_F(ClapPluginInstanceParameterTest, RescanFlagsChooseListOrValues)
{
    struct Case {
        uint32_t flags;
        bool listChanged;
        bool valuesChanged;
    };
    // Only CLAP_PARAM_RESCAN_ALL invalidates the list. VALUES, TEXT and INFO only mark the values
    // changed, and zero marks nothing.
    const Case cases[] = {
        {CLAP_PARAM_RESCAN_ALL | CLAP_PARAM_RESCAN_VALUES, true, true},
        {CLAP_PARAM_RESCAN_VALUES, false, true},
        {CLAP_PARAM_RESCAN_TEXT, false, true},
        {CLAP_PARAM_RESCAN_INFO, false, true},
        {0, false, false},
    };
    for (const Case& c : cases) {
        // A fresh instance per case, so state-change flags left by one case cannot carry into the
        // next.
        SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
        hostParams().rescan(lab->getClapHost(), c.flags);
        EXPECT_EQ(lab->getStateChangeFlags().isSet(StateChangeFlags::ParamList), c.listChanged) << c.flags;
        // The list is invalidated in exactly the cases where ParamList is flagged.
        EXPECT_EQ(!lab->isParameterListValid(), c.listChanged) << c.flags;
        EXPECT_EQ(lab->getStateChangeFlags().isSet(StateChangeFlags::ParamValues), c.valuesChanged) << c.flags;
    }
}

// A plug-in may ask for a rescan from inside the host's own call into it, on the main thread
// (here: every params.get_value asks). Handled inside that call, reading the values again would
// call get_value again and recurse until the stack runs out. The rescan runs later from the main
// loop instead, once: the rescans the plug-in asks for while it runs join it.
TEST_F(ClapPluginInstanceParameterTest, ARescanAskedForInsideGetValueRunsLaterAndOnce)
{
    struct Case {
        const char* id;
        const char* outcome;  // the one notification a rescan ends in
        int triggers;         // creation, then a read of the test
    };
    const Case cases[] = {
        {kRescanValuesInGetValueId, "UpdateAllParametersNotification", 2},
        // The whole list while active: the engine is asked to restart processing (once; the
        // restart is cued from then on).
        {kRescanAllInGetValueId, "RequestRestartProcessingNotification", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Creation reads every value: the first rescan is asked for there.
        SmartPtr<ClapPluginInstance> instance = createStarted(c.id);
        // Trigger 0 checks the rescan asked for during creation; trigger 1 checks the one asked
        // for by the test's own value read.
        for (int trigger = 0; trigger < c.triggers; ++trigger) {
            if (trigger == 1) {
                // The read still returns its value even though the plug-in asks for a rescan from
                // inside it.
                EXPECT_DOUBLE_EQ(instance->getParameterNormalizedValue(kParamGain), 0.5);
            }
            // The names queued so far were produced while the triggering call ran; the outcome
            // must not be among them.
            std::vector<std::string> names = takeQueuedNames();
            EXPECT_EQ(std::count(names.begin(), names.end(), c.outcome), 0) << "handled inside the call";
            // Four rounds of posted work plus processStateChanges give the deferred rescan time to
            // run. Finding the outcome exactly once afterwards shows that the repeated requests
            // were joined.
            for (int round = 0; round < 4; ++round) {
                runPostedWork();
                instance->processStateChanges();
                for (const std::string& name : takeQueuedNames())
                    names.push_back(name);
            }
            EXPECT_EQ(std::count(names.begin(), names.end(), c.outcome), 1) << trigger;
        }
    }
}

// Callbacks that belong to the main thread, made from a plug-in thread: each call is reported
// with the callback's name, and its work still happens, on the main thread.
TEST_F(ClapPluginInstanceParameterTest, MainThreadCallbacksFromAnotherThreadAreReportedAndStillDone)
{
    // The origin table is fetched once and handed to each case's call.
    const auto* origin = static_cast<const clap_host_params_origin*>(
        ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS_ORIGIN));
    struct Case {
        const char* name;
        void (*call)(const clap_host* host, const clap_host_params_origin* origin);
        uint32_t flag;
    };
    const Case cases[] = {
        {"clap_host_params.rescan",
         [](const clap_host* host, const clap_host_params_origin*) { hostParams().rescan(host, CLAP_PARAM_RESCAN_VALUES); },
         StateChangeFlags::ParamValues},
        {"clap_host_params_origin.changed",
         [](const clap_host* host, const clap_host_params_origin* o) { o->changed(host); }, StateChangeFlags::ParamList},
    };
    for (const Case& c : cases) {
        SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
        // Two calls from a separate thread, each joined before the next, so two wrong-thread
        // reports are expected.
        for (int calls = 0; calls < 2; ++calls)
            std::thread([&] { c.call(lab->getClapHost(), origin); }).join();
        // The flag is not set by the foreign thread itself; the work waits for the main thread.
        EXPECT_FALSE(lab->getStateChangeFlags().isSet(c.flag)) << c.name;
        // Running the posted work performs the deferred rescan or origin change on the main
        // thread, which sets the flag.
        runPostedWork();
        EXPECT_TRUE(lab->getStateChangeFlags().isSet(c.flag)) << c.name;
        // The misbehaviour reports are held until sendQueuedMisbehaviours turns them into
        // PluginMisbehavingNotifications.
        lab->sendQueuedMisbehaviours();
        std::vector<std::string> reasons;
        for (const auto& report : takeQueuedOf<PluginMisbehavingNotification>())
            reasons.push_back(report->_reason.toUtf8());
        // The expected report text is matched character for character, including its spelling.
        const std::string expected =
            std::string("Plugin called ") + c.name + "() on the wrong thread, is must be called on the main thraed.";
        EXPECT_EQ(reasons, (std::vector<std::string>{expected, expected})) << c.name;
    }
}

TEST_F(ClapPluginInstanceParameterTest, ClearFlagsChooseModulationsAndAutomations)
{
    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    // ClearParameterReferencesNotification identifies the parameter by its position in the host
    // list, not by its CLAP id, so the expected index is taken from the record.
    const int32_t listIndex = parameterOf(*lab, kLabParamHuge).listIndex;
    struct Case {
        uint32_t flags;
        bool modulations;
        bool automations;
    };
    const Case cases[] = {
        {0, false, false},
        {CLAP_PARAM_CLEAR_ALL, true, true},
        {CLAP_PARAM_CLEAR_AUTOMATIONS, false, true},
        {CLAP_PARAM_CLEAR_MODULATIONS, true, false},
    };
    for (const Case& c : cases) {
        // Every flag combination, zero included, sends exactly one notification; only the two
        // booleans differ.
        hostParams().clear(lab->getClapHost(), kLabParamHuge, c.flags);
        auto sent = takeQueuedOf<ClearParameterReferencesNotification>();
        ASSERT_EQ(sent.size(), 1u) << c.flags;
        EXPECT_EQ(sent[0]->_parameterIndex, listIndex);
        EXPECT_EQ(sent[0]->_clearModulations, c.modulations) << c.flags;
        EXPECT_EQ(sent[0]->_clearAutomations, c.automations) << c.flags;
    }
    // The unknown id 99 sends nothing at all.
    hostParams().clear(lab->getClapHost(), 99, CLAP_PARAM_CLEAR_ALL);
    EXPECT_TRUE(takeQueued().empty());

    // From another thread: a wrong-thread report, and the lookup happens on the main thread.
    std::thread([&] { hostParams().clear(lab->getClapHost(), kLabParamHuge, CLAP_PARAM_CLEAR_ALL); }).join();
    // The clear made from the foreign thread runs only with this posted work; until then no
    // notification exists.
    runPostedWork();
    lab->sendQueuedMisbehaviours();
    // After the wrong-thread report is sent, exactly one clear notification is still produced.
    EXPECT_EQ(takeQueuedOf<ClearParameterReferencesNotification>().size(), 1u);
}

TEST_F(ClapPluginInstanceParameterTest, HoveredParameterIsSentByListIndex)
{
    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    const auto* hovered = static_cast<const clap_host_param_hovered*>(
        ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAM_HOVERED));
    // CLAP_INVALID_ID sends a notification with an empty index, meaning nothing is hovered.
    hovered->update(lab->getClapHost(), CLAP_INVALID_ID);
    hovered->update(lab->getClapHost(), kLabParamWide);
    // Unknown id 99 sends nothing, so only two notifications are expected.
    hovered->update(lab->getClapHost(), 99);
    auto sent = takeQueuedOf<ParameterHoveredNotification>();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0]->_parameterIndex.has_value());
    // A hovered parameter is sent by its list index, not by its CLAP id.
    EXPECT_EQ(sent[1]->_parameterIndex, parameterOf(*lab, kLabParamWide).listIndex);

    std::thread([&] { hovered->update(lab->getClapHost(), kLabParamWide); }).join();
    // The call from the other thread queues nothing until the main thread runs the posted work.
    EXPECT_TRUE(takeQueuedOf<ParameterHoveredNotification>().empty());
    runPostedWork();
    lab->sendQueuedMisbehaviours();
    std::vector<std::string> reasons;
    size_t hoveredCount = 0;
    // The queue mixes the misbehaviour report and the hover notification, so each entry is checked
    // for both types.
    for (const auto& response : takeQueued()) {
        if (auto* report = dynamic_cast<PluginMisbehavingNotification*>(response.get()))
            reasons.push_back(report->_reason.toUtf8());
        hoveredCount += dynamic_cast<ParameterHoveredNotification*>(response.get()) != nullptr;
    }
    EXPECT_EQ(hoveredCount, 1u);
    EXPECT_EQ(reasons, (std::vector<std::string>{"Plugin called clap_host_param_hovered.update() on the wrong thread, "
                                                 "is must be called on the main thraed."}));
}

TEST_F(ClapPluginInstanceParameterTest, OriginChangeMarksTheListWithoutRefreshingValues)
{
    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    const auto* origin = static_cast<const clap_host_params_origin*>(
        ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS_ORIGIN));
    // A changed origin marks ParamList and invalidates the list; this test checks only those two
    // effects.
    origin->changed(lab->getClapHost());
    EXPECT_TRUE(lab->getStateChangeFlags().isSet(StateChangeFlags::ParamList));
    EXPECT_FALSE(lab->isParameterListValid());
}

TEST_F(ClapPluginInstanceParameterTest, FlushRequestOfAnInactiveInstanceFlushesOnTheMainThread)
{
    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    // Deactivated, the instance has to flush through the plug-in itself, which the lab plug-in
    // records as "flush" in its journal.
    lab->deactivate();
    clearJournal(*lab);
    // Earlier notifications are discarded, so that only what the flush produces is inspected
    // below.
    takeQueued();
    std::thread([&] { hostParams().request_flush(lab->getClapHost()); }).join();
    // A request from another thread does not flush right away; the flush waits for the main
    // thread.
    EXPECT_TRUE(journal(*lab).empty());
    runPostedWork();
    EXPECT_EQ(journal(*lab), (std::vector<std::string>{"flush"}));
    // Of the pushed events only the value of a listed parameter counts (id 99 is unknown); the
    // gesture and the note are ignored.
    const auto queued = takeQueued();
    std::vector<SmartPtr<UpdateParameterNotification>> updates;
    for (const auto& response : queued) {
        EXPECT_EQ(dynamic_cast<BeginOrEndEditParameterNotification*>(response.get()), nullptr);
        if (auto* update = dynamic_cast<UpdateParameterNotification*>(response.get()))
            updates.push_back(SmartPtr<UpdateParameterNotification>(update));
    }
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->_parameterIndex, parameterOf(*lab, kLabParamWide).listIndex);
    // 50/110 is the normalised form of the plain value 40 in Wide's range -10..100.
    EXPECT_DOUBLE_EQ(updates[0]->_parameterValue, 50.0 / 110.0);
}

TEST_F(ClapPluginInstanceParameterTest, FlushRequestWhileActiveAsksTheEngineToProcess)
{
    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    clearJournal(*lab);
    // While active, a request from the main thread asks the engine to process once and does not
    // flush through the plug-in.
    hostParams().request_flush(lab->getClapHost());
    EXPECT_EQ(takeQueuedOf<PluginProcessRequest>().size(), 1u);
    std::thread([&] { hostParams().request_flush(lab->getClapHost()); }).join();
    runPostedWork();
    // From another thread the request takes effect after the posted work runs, again as one
    // process request.
    EXPECT_EQ(takeQueuedOf<PluginProcessRequest>().size(), 1u);
    EXPECT_TRUE(journal(*lab).empty());

    // After shutDown a flush request queues nothing.
    lab->shutDown();
    takeQueued();
    hostParams().request_flush(lab->getClapHost());
    EXPECT_TRUE(takeQueued().empty());
}

// The audio-thread case: stop_processing runs with the calling thread recorded as the audio
// thread, and a flush request from there is a misuse, reported once, that flushes nothing.
TEST_F(ClapPluginInstanceParameterTest, FlushRequestOnTheAudioThreadIsReportedOnce)
{
    SmartPtr<ClapPluginInstance> lab = createStarted(kLabId);
    const clap_plugin* plugin = lab->getClapPlugin();
    const auto* labJournal = static_cast<const LabJournal*>(plugin->get_extension(plugin, kLabJournalExtension));
    // This tells the lab plug-in to call request_flush from its stop_processing, using the host's
    // params table.
    labJournal->flushOnStop(plugin, &hostParams());
    // A do-nothing audio context: it only needs to let audioStartProcessing run.
    class Context : public PluginAudioContext
    {
    public:
        using PluginAudioContext::PluginAudioContext;
        void startProcessing() override {}
        int32_t process(int32_t, bool, bool) override { return 0; }
        void stopProcessing() override {}
        void clearBuffers() override {}
    } context(64, *lab->getIOState());
    // Each round starts processing and then deactivates. Deactivating stops processing, so the
    // plug-in makes its flush request on the audio thread twice.
    for (int round = 0; round < 2; ++round) {
        lab->audioStartProcessing(context);
        lab->deactivate();
        lab->activate();
    }
    runPostedWork();
    std::vector<std::string> reasons;
    for (const auto& report : takeQueuedOf<PluginMisbehavingNotification>())
        reasons.push_back(report->_reason.toUtf8());
    // Two requests on the audio thread give only one report.
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "plugin called clap_host_params.request_flush() on the AudioThread which implies that the "
                           "plugin is either being called in clap_plugin.process() or being called by "
                           "clap_plugin_params.flush()."}));
    const std::vector<std::string> lines = journal(*lab);
    // No flush reaches the plug-in and no process request is queued, so the request flushes
    // nothing.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "flush"), 0);
    EXPECT_TRUE(takeQueuedOf<PluginProcessRequest>().empty());
}

}  // namespace
}  // namespace zelvor_test

namespace zelvor_test {
namespace {

// The installed zam CLAP modules: every parameter of their first plug-in gets a record with a
// value inside 0..1, and a value's own text reads back to a value inside 0..1.
TEST_F(ClapPluginInstanceParameterTest, InstalledPluginsScanAndTextTheirParameters)
{
    const char* const paths[] = {"/usr/lib/clap/ZamComp.clap", "/usr/lib/clap/ZamEQ2.clap"};
    size_t scanned = 0;
    for (const char* path : paths) {
        // Modules that are not installed or not readable are skipped.
        if (access(path, R_OK) != 0)
            continue;
        SmartPtr<ClapPlugin> zam(new ClapPlugin(&host(), String(path)));
        zam->load();
        std::vector<String> ids;
        // The module must list at least one plug-in id; only the first is instantiated.
        ASSERT_TRUE(zam->listPluginIds(ids)) << path;
        ASSERT_FALSE(ids.empty()) << path;
        SmartPtr<PluginInstance> created;
        zam->createInstance(created, 1, ids.front(), 48000, 512, true, 0, String(), String());
        // The created instance must be a ClapPluginInstance; the dynamic_cast yields null
        // otherwise and fails the ASSERT.
        SmartPtr<ClapPluginInstance> instance(dynamic_cast<ClapPluginInstance*>(created.get()));
        ASSERT_TRUE(instance) << path;
        start(*instance);
        EXPECT_FALSE(instance->getParameters().empty()) << path;
        for (const auto& parameter : instance->getParameters()) {
            // Every recorded parameter must have a normalised value inside 0..1.
            const double value = instance->getParameterNormalizedValue(static_cast<uint32_t>(parameter->id));
            EXPECT_GE(value, 0.0) << path << " " << parameter->id;
            EXPECT_LE(value, 1.0) << path << " " << parameter->id;
            const String shown = instance->getCurrentParameterValueText(*parameter);
            // The current value's text, parsed back, must also land inside 0..1, though not
            // necessarily on the same value.
            const double back = instance->getParameterNormalizedValueFromText(*parameter, shown);
            EXPECT_GE(back, 0.0) << path << " " << shown.toUtf8();
            EXPECT_LE(back, 1.0) << path << " " << shown.toUtf8();
        }
        instance->shutDown();
        ++scanned;
    }
    // If no module was found, the test is reported as skipped, not passed.
    if (scanned == 0)
        GTEST_SKIP() << "no zam CLAP modules installed";
}

}  // namespace
}  // namespace zelvor_test
