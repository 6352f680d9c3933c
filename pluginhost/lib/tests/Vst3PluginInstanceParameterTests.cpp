// The parameter list, values, programs and key names of a VST 3 instance, with the params classes
// of the project's test bundle through the real module path: which parameters the engine sees
// and which travel as not-automatable values, duplicate ids, MIDI-mapped parameters, hostile
// parameter counts, value names and texts both ways, the processor-to-editor queue carrying the
// plug-in's audio-thread changes to the controller and the engine, programs chosen by the engine
// and by MIDI, key names, and an audio thread that allocates nothing on these routes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "plugin/PluginException.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginInstanceState.h"
#include "support/AllocationProbe.h"
#include "support/ClapProcessFixture.h"
#include "support/StdoutCapture.h"
#include "support/TextCount.h"
#include "support/Vst3ProcessFixture.h"
#include "Vst3TestPluginModes.h"
#include "vst3/ProcessorToEditorParamUpdateQueue.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3PluginInstance.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;

// The component handler the plug-in's controller reports its edits to.
Steinberg::Vst::IComponentHandler& handler(Vst3PluginInstance& instance)
{
    return *instance.getVst3Host();
}

namespace modes = vst3_test_plugin;

constexpr int32_t kFrames = 128;
constexpr uint16_t kActionIndex = 12;  // "Action" of the params class

// The Action parameter's value that runs the output-changes action.
constexpr double kOutputChangesValue = static_cast<int32_t>(modes::kOutputParameterChanges) / 100.0;

PluginParameterChange outputChangesAction()
{
    return parameterChange(kActionIndex, 0, kOutputChangesValue);
}

struct Point
{
    uint32_t id;
    int32_t offset;
    double value;
    bool operator==(const Point& other) const
    {
        return id == other.id && offset == other.offset && value == other.value;
    }
};

void PrintTo(const Point& p, std::ostream* out)
{
    *out << "{" << p.id << ", " << p.offset << ", " << p.value << "}";
}

std::vector<Point> points(const modes::Observations& observed)
{
    std::vector<Point> out;
    for (int32_t i = 0; i < observed.pointCount; ++i)
        out.push_back({observed.pointIds[i], observed.pointOffsets[i], observed.pointValues[i]});
    return out;
}

// The controller's setParamNormalized calls since the last take, as points at offset 0.
std::vector<Point> takeSetParams(modes::Observations& observed)
{
    std::vector<Point> out;
    for (int32_t i = 0; i < observed.setParamCount; ++i)
        out.push_back({observed.setParamIds[i], 0, observed.setParamValues[i]});
    observed.setParamCount = 0;
    return out;
}

std::vector<int32_t> pluginIndexes(const Vst3PluginInstance& instance)
{
    std::vector<int32_t> out;
    for (const auto& parameter : instance.getParameters())
        out.push_back(parameter->pluginIndex);
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& prefix)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
}

template <typename N>
std::vector<SmartPtr<N>> only(const std::vector<SmartPtr<PluginHostNotification>>& notifications)
{
    std::vector<SmartPtr<N>> out;
    for (const auto& n : notifications)
        if (auto* typed = dynamic_cast<N*>(n.get()))
            out.push_back(SmartPtr<N>(typed));
    return out;
}

class Vst3Parameters : public testing::Test
{
protected:
    Vst3ProcessFixture fixture{ZELVOR_TEST_VST3_PLUGIN_PATH, modes::kParamsId, kFrames};
    Vst3PluginInstance& instance = fixture.instance();
    modes::Observations& observed = *fixture.observations();
};

// ---- The list ----------------------------------------------------------------------------------

TEST_F(Vst3Parameters, OnlyAutomatableWritableVisibleParametersAreListed)
{
    // Volume, Toggle, Duplicate B (id 7 at index 5), Fine, Cutoff (also MIDI-mapped).
    EXPECT_EQ(pluginIndexes(instance), (std::vector<int32_t>{0, 4, 5, 6, 8}));
    // Hidden, Bypass, Program (held apart), Meter, Action; Duplicate A (index 3) gave its place to
    // index 5; Bend and Pressure are MIDI-driven only; Broken failed.
    std::vector<std::pair<int32_t, uint32_t>> notAutomatable;
    for (const auto& p : instance.getNotAutomatableParameters())
        notAutomatable.emplace_back(p.pluginIndex, p.id);
    EXPECT_EQ(notAutomatable, (std::vector<std::pair<int32_t, uint32_t>>{
                                  {1, modes::kParamsHidden}, {2, modes::kParamsBypass}, {7, modes::kParamsProgram},
                                  {11, modes::kParamsMeter}, {12, modes::kParamsAction}}));
    EXPECT_EQ(instance.getParameterIndexForId(modes::kParamsDuplicate), 5);
    EXPECT_EQ(instance.getParameterIndexForId(12345), -1);
    // A failed index keeps its place with id 0; dropped parameters keep their entries.
    const std::vector<uint32_t>& ids = instance.getParameterIdByIndex();
    ASSERT_EQ(ids.size(), 14u);
    EXPECT_EQ(ids[modes::kParamsBrokenIndex], 0u);
    EXPECT_EQ(ids[10], modes::kParamsBend);
    EXPECT_EQ(instance.getParameterIndexForId(modes::kParamsBend), 10);

    // The automatable parameter that was also MIDI controller 1 lost its mapping; the others stay.
    int32_t id = -1;
    EXPECT_FALSE(instance.findMidiControllerParameter(0, 1, id));
    EXPECT_EQ(instance.getPitchBendParameterId(0), static_cast<int32_t>(modes::kParamsBend));
    EXPECT_EQ(instance.getChannelPressureParameterId(0), static_cast<int32_t>(modes::kParamsPressure));
    EXPECT_EQ(instance.getPitchBendParameterId(1), -1);
    EXPECT_EQ(instance.getPitchBendParameterId(16), -1);

    ASSERT_NE(instance.getProgramChangeParameter(), nullptr);
    EXPECT_EQ(instance.getProgramChangeParameter()->id, static_cast<int32_t>(modes::kParamsProgram));
    EXPECT_EQ(instance.getProgramListId(), modes::kParamsProgramListId);

    const std::vector<std::string> reports = fixture.takeMisbehaviours();
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "IEditController::getParameterInfo(9) failed with error code: " +
                               std::to_string(static_cast<int32_t>(Steinberg::kResultFalse)),
                           "Listed an automatable parameter as a MIDI parameter: ParamID = 106 index = 8",
                           "Multiple definitions of parameters with the same parameter id were found for the "
                           "following parameter ids: 7"}));

    // A rebuild makes the same list and reports nothing again (the flags are once per instance).
    instance.rebuildParameterList();
    EXPECT_EQ(pluginIndexes(instance), (std::vector<int32_t>{0, 4, 5, 6, 8}));
    EXPECT_TRUE(fixture.takeMisbehaviours().empty());
}

TEST(Vst3ParametersBend, WithAnAutomatablePitchBendTargetMidiParametersAreDroppedSilently)
{
    Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, modes::kParamsBendAutomatableId, kFrames);
    Vst3PluginInstance& instance = fixture.instance();
    EXPECT_EQ(pluginIndexes(instance), (std::vector<int32_t>{0, 4, 5, 6}));
    int32_t id = -1;
    EXPECT_TRUE(instance.findMidiControllerParameter(0, 1, id));
    EXPECT_EQ(id, static_cast<int32_t>(modes::kParamsCutoff));
    EXPECT_FALSE(contains(fixture.takeMisbehaviours(), "Listed an automatable parameter"));
}

// The parameter count is the plug-in's answer: a negative one lists nothing, one above the limit
// is cut to 65535 indexes (the update queue then takes its unbounded form).
TEST(Vst3ParametersCounts, HostileCountsAreBounded)
{
    struct Case
    {
        const char* classId;
        size_t indexes;
        int32_t maxAsked;
        size_t listed;
        const char* logLine;  // null: none
    };
    const Case cases[] = {
        {modes::kParamsNegativeCountId, 0, -1, 0,
         "Plugin Zelvor Test Params Negative Count reported invalid parameter count: -1"},
        {modes::kParamsHugeCountId, 65535, 65534, 0,
         "Plugin Zelvor Test Params Huge Count reports more parameter than Zelvor can manage: 65536. Shrinking the "
         "parameter count to: 65535"},
        {modes::kParamsManyId, 300, 299, 300, nullptr},
    };
    for (const Case& c : cases) {
        StdoutCapture capture;
        Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, c.classId, kFrames);
        const std::string log = capture.text();
        EXPECT_EQ(countOf(log, "parameter count"), c.logLine != nullptr ? 1u : 0u) << log.substr(0, 2000);
        if (c.logLine != nullptr) {
            EXPECT_EQ(countOf(log, c.logLine), 1u) << log.substr(0, 2000);
        }
        modes::Observations& observed = *fixture.observations();
        EXPECT_EQ(fixture.instance().getParameterIdByIndex().size(), c.indexes) << c.classId;
        if (c.maxAsked >= 0) {  // the record is the module's: a class that asks nothing leaves it
            EXPECT_EQ(observed.maxParameterInfoIndex.load(), c.maxAsked) << c.classId;
        }
        EXPECT_EQ(fixture.instance().getParameters().size(), c.listed) << c.classId;
        ProcessorToEditorParamUpdateQueue* queue = fixture.instance().getParamUpdateQueue();
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(queue->capacity(), c.indexes >= 4096 ? ~uint64_t{0} : c.indexes >= 64 ? 4096u : 64u);
        observed.maxParameterInfoIndex = -1;
    }
}

TEST_F(Vst3Parameters, RecordsCarryTextsStepsAndValueNames)
{
    struct Case
    {
        uint32_t id;
        const char* name;
        const char* units;
        bool toggle;
        bool stepped;
        int32_t maxValue;
        double defaultValue;
        std::vector<std::string> firstNames;  // the first names (all when short)
        size_t nameCount;
        const char* lastName;
    };
    const Case cases[] = {
        {modes::kParamsVolume, "Volume", "dB", false, false, 0, 0.25, {}, 0, nullptr},
        {modes::kParamsToggle, "Toggle", "", true, false, 1, 0.0, {"Off", "On"}, 2, "On"},
        {modes::kParamsDuplicate, "Duplicate B", "", false, true, 4, 0.0, {"0.000", "0.250"}, 5, "1.000"},
        {modes::kParamsFine, "Fine", "", false, true, 200, 0.0, {"0.000", "0.005"}, 51, "0.250"},
    };
    for (const Case& c : cases) {
        PluginParameterInfo* p = instance.findParameterById(c.id);
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_EQ(p->name.toUtf8(), c.name);
        EXPECT_EQ(p->shortName.toUtf8(), c.name);
        EXPECT_EQ(p->units.toUtf8(), c.units) << c.name;
        EXPECT_EQ(p->isToggle(), c.toggle) << c.name;
        EXPECT_EQ(p->isStepped(), c.stepped) << c.name;
        EXPECT_TRUE(p->isAutomatable()) << c.name;
        EXPECT_FALSE(p->isReadOnly()) << c.name;
        EXPECT_EQ(p->minValue, 0);
        EXPECT_EQ(p->maxValue, c.maxValue) << c.name;
        EXPECT_DOUBLE_EQ(p->defaultValue, c.defaultValue) << c.name;
        ASSERT_EQ(p->valueNames.size(), c.nameCount) << c.name;
        for (size_t i = 0; i < c.firstNames.size(); ++i)
            EXPECT_EQ(p->valueNames[i].toUtf8(), c.firstNames[i]) << c.name << " " << i;
        if (c.lastName != nullptr) {
            EXPECT_EQ(p->valueNames.back().toUtf8(), c.lastName) << c.name;
        }
    }
}

TEST_F(Vst3Parameters, ValueTextsBothWays)
{
    PluginParameterInfo& toggle = *instance.findParameterById(modes::kParamsToggle);
    PluginParameterInfo& volume = *instance.findParameterById(modes::kParamsVolume);
    EXPECT_EQ(instance.getParameterValueText(toggle, 1.0).toUtf8(), "On");
    EXPECT_EQ(instance.getCurrentParameterValueText(volume).toUtf8(), "0.250");
    EXPECT_DOUBLE_EQ(instance.getParameterNormalizedValueFromText(toggle, String("On")), 1.0);
    EXPECT_DOUBLE_EQ(instance.getParameterNormalizedValueFromText(volume, String("0.75")), 0.75);
    struct Refused
    {
        const char* text;
        const char* message;
    };
    const Refused refused[] = {
        {"loud", "Could not get parameter value from string"},
        {"2", "Plug-in normalized value from text is not in the range 0...1"},
        {"-0.5", "Plug-in normalized value from text is not in the range 0...1"},
        {"nan", "Plug-in normalized value from text is not in the range 0...1"},
    };
    for (const Refused& r : refused) {
        try {
            instance.getParameterNormalizedValueFromText(volume, String(r.text));
            ADD_FAILURE() << r.text << " was taken";
        } catch (const PluginException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), r.message) << r.text;
        }
    }
}

// ---- Values of parameters the engine does not list -----------------------------------------------

TEST_F(Vst3Parameters, NotAutomatableValuesReachTheEngineOnceEach)
{
    // Right after the build only the values other than 0 are new (Meter's 0.5).
    SmartPtr<NotAutomatableParameterValues> values = instance.getNotAutomatableParameterValues();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->values.size(), 1u);
    EXPECT_EQ(values->values[0].pluginParameterIndex, 11);
    EXPECT_FLOAT_EQ(values->values[0].normalizedValue, 0.5f);
    EXPECT_FALSE(instance.getNotAutomatableParameterValues());

    instance.getEditController()->setParamNormalized(modes::kParamsHidden, 0.7);
    values = instance.getNotAutomatableParameterValues();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->values.size(), 1u);
    EXPECT_EQ(values->values[0].pluginParameterIndex, 1);
    EXPECT_FLOAT_EQ(values->values[0].normalizedValue, 0.7f);
    EXPECT_FALSE(instance.getNotAutomatableParameterValues());

    // An edit the plug-in reports: a hidden parameter goes out as a not-automatable value, a
    // listed one as an ordinary update.
    fixture.takeNotifications();
    handler(instance).performEdit(modes::kParamsHidden, 0.25);
    handler(instance).performEdit(modes::kParamsVolume, 0.5);
    const auto notifications = fixture.takeNotifications();
    const auto notAutomatable = only<UpdateNotAutomatableParameterValueNotification>(notifications);
    ASSERT_EQ(notAutomatable.size(), 1u);
    EXPECT_EQ(notAutomatable[0]->_pluginParameterIndex, 1);
    EXPECT_FLOAT_EQ(notAutomatable[0]->_normalizedValue, 0.25f);
    EXPECT_EQ(only<UpdateParameterNotification>(notifications).size(), 1u);
}

// ---- The processor-to-editor queue --------------------------------------------------------------

TEST_F(Vst3Parameters, ThePluginsAudioThreadChangesReachTheControllerAndTheEngine)
{
    fixture.takeNotifications();
    fixture.setParameterChanges({outputChangesAction()});
    std::thread audio([&] { fixture.process(kFrames); });
    audio.join();
    fixture.setParameterChanges({});
    takeSetParams(observed);
    instance.onIdle();
    // Only the last point of the plug-in's three goes to the controller, and to the engine.
    const std::vector<Point> set = takeSetParams(observed);
    EXPECT_NE(std::find(set.begin(), set.end(), Point{modes::kParamsVolume, 0, 0.8}), set.end())
        << testing::PrintToString(set);
    const auto updates = only<UpdateParameterNotification>(fixture.takeNotifications());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->_parameterIndex, instance.findParameterById(modes::kParamsVolume)->listIndex);
    EXPECT_DOUBLE_EQ(updates[0]->_parameterValue, 0.8);
    EXPECT_GT(updates[0]->_time, 0);

    // While the engine holds an edit gesture open the controller is left alone; the engine still
    // hears the plug-in's value.
    handler(instance).beginEdit(modes::kParamsVolume);
    fixture.takeNotifications();
    fixture.setParameterChanges({outputChangesAction()});
    fixture.process(kFrames);
    fixture.setParameterChanges({});
    instance.onIdle();
    const std::vector<Point> during = takeSetParams(observed);
    EXPECT_EQ(std::count_if(during.begin(), during.end(), [](const Point& p) { return p.id == modes::kParamsVolume; }),
              0)
        << testing::PrintToString(during);
    EXPECT_EQ(only<UpdateParameterNotification>(fixture.takeNotifications()).size(), 1u);
    handler(instance).endEdit(modes::kParamsVolume);
}

TEST(Vst3ParametersQueue, TheMediumFormHandsOverOneSetAtATime)
{
    Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, modes::kParamsManyId, kFrames);
    modes::Observations& observed = *fixture.observations();
    // In this class parameter 120 is an ordinary one that runs the plug-in's actions.
    fixture.setParameterChanges({parameterChange(120, 0, kOutputChangesValue)});
    fixture.process(kFrames);
    fixture.setParameterChanges({});
    takeSetParams(observed);
    fixture.takeNotifications();
    // The engine's value went out with the block's first hand-over; the plug-in's answer in the
    // same block waits for the next one, after the main thread took the first.
    fixture.instance().onIdle();
    EXPECT_EQ(takeSetParams(observed), (std::vector<Point>{{120, 0, kOutputChangesValue}}));
    EXPECT_TRUE(only<UpdateParameterNotification>(fixture.takeNotifications()).empty());
    fixture.process(kFrames);
    fixture.instance().onIdle();
    EXPECT_EQ(takeSetParams(observed), (std::vector<Point>{{modes::kParamsManyCount - 1, 0, 0.8}}));
    const auto updates = only<UpdateParameterNotification>(fixture.takeNotifications());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->_parameterIndex, modes::kParamsManyCount - 1);
    EXPECT_DOUBLE_EQ(updates[0]->_parameterValue, 0.8);
}

// ---- Programs ------------------------------------------------------------------------------------

TEST_F(Vst3Parameters, ProgramsAreTheStepsOfTheProgramChangeParameterNamedByTheProgramList)
{
    EXPECT_EQ(instance.getProgramCount(), 4);
    EXPECT_EQ(instance.getCurrentProgram(), -1);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 5; ++i)
        names.push_back(instance.getProgramName(i).toUtf8());
    // An empty name and a program the list does not name get made-up names.
    EXPECT_EQ(names, (std::vector<std::string>{"Init", "Program 2", "Bright", "Dark", "Program 5"}));
}

TEST_F(Vst3Parameters, AProgramChosenByTheEngineOrByMidiReachesThePluginAtItsOffset)
{
    struct Case
    {
        int32_t setProgram;                      // -100: none
        std::vector<PluginAudioEvent> events;    // MIDI program changes
        std::vector<Point> points;               // on the program parameter
    };
    const uint32_t program = modes::kParamsProgram;
    const Case cases[] = {
        {3, {}, {{program, 0, 0.75}}},
        {4, {}, {}},   // past the last program: ignored
        {-1, {}, {}},  // no program
        {-100, {midiRecord(9, 0xC0, 2, 0)}, {{program, 9, 0.5}}},
        {-100, {midiRecord(9, 0xC0, 4, 0)}, {}},
        {1, {midiRecord(20, 0xC0, 0, 0)}, {{program, 0, 0.25}, {program, 20, 0.0}}},
    };
    for (const Case& c : cases) {
        if (c.setProgram != -100)
            instance.setCurrentProgram(c.setProgram);
        fixture.setInputEvents(c.events);
        fixture.process(kFrames);
        std::vector<Point> got;
        for (const Point& p : points(observed))
            if (p.id == program)
                got.push_back(p);
        EXPECT_EQ(got, c.points) << "program " << c.setProgram;
        // Nothing stays pending for the next block.
        fixture.setInputEvents({});
        fixture.process(kFrames);
        EXPECT_EQ(observed.pointCount, 0) << "program " << c.setProgram;
    }
    // The controller hears the last program at the idle tick, and the engine reads the values
    // again: the program parameter's value is new to it.
    takeSetParams(observed);
    instance.onIdle();
    const std::vector<Point> set = takeSetParams(observed);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.back(), (Point{program, 0, 0.0}));
}

TEST(Vst3ParametersPrograms, APluginWithoutUnitsHasNoProgramsAndNoKeyNames)
{
    Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, modes::kGainId, kFrames);
    Vst3PluginInstance& instance = fixture.instance();
    EXPECT_EQ(instance.getProgramCount(), 0);
    EXPECT_EQ(instance.getProgramName(0).toUtf8(), "");
    EXPECT_EQ(instance.getProgramListId(), -1);
    instance.setCurrentProgram(0);  // nothing to choose: ignored
    fixture.process(kFrames);
    for (int32_t key : {0, 36, 60, 127})
        EXPECT_EQ(instance.getKeyName(0, key).toUtf8(), "") << key;
}

TEST_F(Vst3Parameters, KeyNamesComeFromTheProgramPitchNames)
{
    struct Case
    {
        int32_t key;
        const char* name;
    };
    // Key 60 answers for (list 0, program 0), the drums only for the root unit's list with no
    // current program; other keys have no name.
    const Case cases[] = {{60, "Middle C"}, {36, "Kick"}, {38, "Snare"}, {61, ""}, {0, ""}, {127, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(instance.getKeyName(0, c.key).toUtf8(), c.name) << c.key;
    EXPECT_EQ(instance.getKeyName(5, 36).toUtf8(), "Kick") << "the channel is not used";
}

// ---- The audio thread --------------------------------------------------------------------------

// Program changes chosen by the engine and by MIDI, MIDI-driven parameters and the plug-in's
// output changes through the Small and the Medium queue: after the first block the audio thread
// asks the heap for nothing.
TEST(Vst3ParametersAudio, ProgramChangesAndTheQueuesAllocateNothingOnTheAudioThread)
{
    struct Case
    {
        const char* classId;
        PluginParameterChange action;
    };
    const Case cases[] = {
        {modes::kParamsId, outputChangesAction()},
        {modes::kParamsManyId, parameterChange(120, 0, kOutputChangesValue)},
    };
    for (const Case& c : cases) {
        Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, c.classId, kFrames);
        Vst3PluginInstance& instance = fixture.instance();
        fixture.setInputEvents({midiRecord(3, 0xC0, 1, 0), midiRecord(4, 0xE0, 0x00, 0x30),
                                midiRecord(5, 0xD0, 0x40, 0)});
        fixture.setParameterChanges({c.action, parameterChange(0, 7, 0.3)});
        std::size_t allocations = SIZE_MAX;
        std::thread audio([&] {
            instance.setCurrentProgram(2);
            fixture.process(kFrames);
            wire_test::AllocationProbe::countAllocationsOnThisThread();
            const std::size_t before = wire_test::AllocationProbe::countedAllocations();
            for (int block = 0; block < 200; ++block) {
                instance.setCurrentProgram(block % 4);
                fixture.process(kFrames, block % 2 == 0);
            }
            allocations = wire_test::AllocationProbe::countedAllocations() - before;
        });
        audio.join();
        EXPECT_EQ(allocations, 0u) << c.classId;
        // The main thread still takes the last hand-over.
        instance.onIdle();
    }
}

}  // namespace
}  // namespace zelvor_test
