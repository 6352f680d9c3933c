// The vendor rules of the VST 3 hosting, a table each, with real classes of the project's test
// bundle that report the vendor, class name or sub-categories a rule looks for: the category
// text joined from the sub-categories, the plug-ins kept out of the stereo bus step, the vendor
// "acqua" without MIDI mapping, "OnlyRT" and "NoOfflineProcess" without the offline trial, and the
// byte order of the channel colour by vendor.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginHost.h"
#include "plugin/DynamicLibrary.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginMetadata.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "Vst3TestPluginModes.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
namespace modes = vst3_test_plugin;

// The test bundle opened by the test itself, so that the texts its factory reports can be set
// before the host's module code loads it (a module records its classes when it is loaded); every
// load below reaches this same code and its texts. The texts and the vendor are reset at the end.
class Vst3VendorRules : public testing::Test
{
protected:
    void SetUp() override
    {
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        host = PluginHost::create(false);
        const String code = Vst3Plugin::moduleFileOfBundle(String(ZELVOR_TEST_VST3_PLUGIN_PATH));
        bundle = DynamicLibrary::open(code).handle;
        ASSERT_NE(nullptr, bundle);
        setTexts = reinterpret_cast<void (*)(const char*, const char*)>(
            DynamicLibrary::findSymbol(bundle, modes::kSetClassTextsSymbol));
        setVendorFunction =
            reinterpret_cast<void (*)(const char*)>(DynamicLibrary::findSymbol(bundle, modes::kSetVendorSymbol));
        using Get = modes::Observations* (*)();
        observed = reinterpret_cast<Get>(DynamicLibrary::findSymbol(bundle, modes::kObservationsSymbol))();
        ASSERT_TRUE(setTexts != nullptr && setVendorFunction != nullptr && observed != nullptr);
    }
    void TearDown() override
    {
        if (setTexts != nullptr)
            setTexts(nullptr, nullptr);
        if (setVendorFunction != nullptr)
            setVendorFunction(nullptr);
        host = nullptr;
        DynamicLibrary::close(bundle);
    }

    // The module as the host loads it, with every class of the gain list reporting name and
    // sub-categories (null: the class's own).
    SmartPtr<Vst3Plugin> load(const char* name, const char* subCategories)
    {
        setTexts(name, subCategories);
        SmartPtr<Vst3Plugin> module(new Vst3Plugin(host.get(), String(ZELVOR_TEST_VST3_PLUGIN_PATH)));
        module->load();
        return module;
    }
    void setVendor(const char* vendor) { setVendorFunction(vendor); }

    static SmartPtr<PluginInstance> create(Vst3Plugin& module, const char* id)
    {
        SmartPtr<PluginInstance> instance;
        module.createInstance(instance, 1, String(id), 48000, 256, true, 0, String(""), String(""));
        return instance;
    }

    SmartPtr<PluginHost> host;
    DynamicLibrary::Handle bundle = nullptr;
    void (*setTexts)(const char*, const char*) = nullptr;
    void (*setVendorFunction)(const char*) = nullptr;
    modes::Observations* observed = nullptr;
};

TEST_F(Vst3VendorRules, TheCategoryJoinsTheSubCategoriesAfterTheFirstWithSlashes)
{
    struct Case
    {
        const char* subCategories;
        std::string category;
        std::vector<int32_t> kinds;
    };
    const Case cases[] = {
        {"Fx|Delay|Stereo", "Delay / Stereo", {0}},
        {"Instrument|Synth", "Synth", {1, 1}},
        {"Fx|Instrument", "Instrument", {0, 1}},
        {"Fx", "Fx", {0}},
        // A trailing bar leaves no second piece: the whole text.
        {"Fx|", "Fx|", {0}},
        // An empty piece gets its separator too.
        {"Fx||Delay", " / Delay", {0}},
        {"Analyzer", "Analyzer", {0}},
        {"", "", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subCategories);
        SmartPtr<Vst3Plugin> module = load(nullptr, c.subCategories);
        const String id(modes::kGainId);
        EXPECT_EQ(c.category, module->getCategory(id).toUtf8());
        SmartPtr<PluginMetadata> metadata = module->scanMetadata(id);
        ASSERT_NE(nullptr, metadata.get());
        EXPECT_EQ(c.category, metadata->getCategory().toUtf8());
        EXPECT_EQ(c.kinds, metadata->getKinds());
    }
}

TEST_F(Vst3VendorRules, OnlyTheNamedClassesOfTheirVendorsAreKeptOutOfTheStereoBusStep)
{
    // The bad-buses class has buses that are not stereo: the step asks it to make all of them
    // stereo unless the class is exempt.
    struct Case
    {
        const char* name;  // null: the class's own
        const char* vendor;
        bool exempt;
    };
    const Case cases[] = {
        {"Zelvor BreakTweaker Test", "iZotope, Inc.", true},
        {"BREAKTWEAKER", "by izotope", true},
        {"Iris 2", "iZotope", true},
        {"my iris 2 expanded", "IZOTOPE", true},
        {"VSTDynamics", "Steinberg Media Technologies", true},
        {"vstdynamics", "steinberg", true},
        {"BreakTweaker", "Zelvor Tests", false},
        {"Iris 3", "iZotope", false},
        {"VSTDynamics", "iZotope", false},
        {"BreakTweaker", "Steinberg", false},
        {nullptr, "iZotope", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(own name)") + " / " + c.vendor);
        SmartPtr<Vst3Plugin> module = load(c.name, nullptr);
        setVendor(c.vendor);
        const int32_t before = observed->setBusArrangementsCount.load();
        SmartPtr<PluginInstance> instance = create(*module, modes::kBadBusesId);
        EXPECT_EQ(before + (c.exempt ? 0 : 1), observed->setBusArrangementsCount.load());
        instance->shutDown();
    }
}

TEST_F(Vst3VendorRules, OnlyTheWholeVendorAcquaInAnyCaseGetsNoMidiMapping)
{
    struct Case
    {
        const char* vendor;
        bool mapped;
    };
    const Case cases[] = {{"acqua", false},       {"ACQUA", false},  {"Acqua", false},
                          {"acqua audio", true},  {" acqua", true},  {"acqu", true},
                          {"Zelvor Tests", true}};
    SmartPtr<Vst3Plugin> module = load(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        setVendor(c.vendor);
        SmartPtr<PluginInstance> instance = create(*module, modes::kParamsId);
        instance->rebuildParameterList();  // reads the mappings, as the end of creation does
        auto& vst3 = static_cast<Vst3PluginInstance&>(*instance);
        // The params class maps pitch bend of channel 0 to its "Bend" parameter.
        EXPECT_EQ(c.mapped ? static_cast<int32_t>(modes::kParamsBend) : -1, vst3.getPitchBendParameterId(0));
        instance->shutDown();
    }
}

TEST_F(Vst3VendorRules, OnlyRTAndNoOfflineProcessMakeTheInstanceRealtimeWithoutTheOfflineTrial)
{
    constexpr int32_t kOffline = 2;
    struct Case
    {
        const char* subCategories;
        bool byName;  // real time without the trial; otherwise the trial runs (and the gain accepts)
    };
    const Case cases[] = {{"Fx|OnlyRT", true},           {"Fx|NoOfflineProcess", true},
                          {"OnlyRT", true},              {"Fx|Dynamics|OnlyRTX", true},
                          {"Fx|onlyrt", false},          {"Fx|NoOffline", false},
                          {"Fx|Only RT", false},         {"Fx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subCategories);
        SmartPtr<Vst3Plugin> module = load(nullptr, c.subCategories);
        observed->lastProcessMode = -1;
        SmartPtr<PluginInstance> instance = create(*module, modes::kGainId);
        EXPECT_EQ(c.byName, instance->requiresRealtimeProcessing());
        EXPECT_EQ(c.byName ? -1 : kOffline, observed->lastProcessMode.load());
        instance->shutDown();
    }
}

TEST_F(Vst3VendorRules, TheChannelColourIsRgbaForSslAndHarrisonAudioOnlyAndAbgrForEveryoneElse)
{
    struct Case
    {
        const char* vendor;
        bool rgba;
    };
    const Case cases[] = {{"SSL", true},          {"Harrison Audio", true}, {"ssl", false},
                          {"SSL ", false},        {"Solid State Logic (SSL)", false},
                          {"Harrison audio", false}, {"Harrison Audio Inc", false},
                          {"Zelvor Tests", false}};
    SmartPtr<Vst3Plugin> module = load(nullptr, nullptr);
    SmartPtr<PluginInstance> instance = create(*module, modes::kGainId);
    Vst3Host* vst3Host = static_cast<Vst3PluginInstance&>(*instance).getVst3Host();
    // Red AB, green CD, blue EF; the top byte is not part of the colour.
    instance->setChannelColor(static_cast<int32_t>(0x7FABCDEF));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        setVendor(c.vendor);  // asked of the factory at every call
        Steinberg::int32 value = 0;
        ASSERT_EQ(Steinberg::kResultOk, vst3Host->getContextInfoValue(value, "color"));
        EXPECT_EQ(static_cast<uint32_t>(c.rgba ? 0xABCDEFFFu : 0xFFEFCDABu), static_cast<uint32_t>(value));
    }
    instance->shutDown();
}

}  // namespace
}  // namespace zelvor_test
