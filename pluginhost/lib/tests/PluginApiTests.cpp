/*
 * Tests the lookup of plugin formats by numeric type and by file path. Each FakePluginApi fills
 * the slot of its type for as long as it exists. getPluginApiByType returns that object or throws
 * a PluginException naming the number, and getPluginApiForPath picks a format from the extension
 * of the file name.
 */
#include <gtest/gtest.h>

#include "plugin/PluginApi.h"
#include "plugin/PluginException.h"
#include "support/FakePluginFormat.h"

namespace {

using base::core::String;
using plugin_test::FakePluginApi;

// The three slots filled with stand-ins for the real formats for the test's duration.
struct AllFormats
{
    FakePluginApi vst2{PLUGIN_API_VST2, "VST 2.4"};
    FakePluginApi vst3{PLUGIN_API_VST3, "VST 3"};
    FakePluginApi clap{PLUGIN_API_CLAP, "CLAP"};
};

TEST(PluginApi, LookupByTypeFindsEachRegisteredFormat)
{
    AllFormats formats;
    // Types 0, 1 and 2 select the VST2, VST3 and CLAP slots, and lookup returns the registered
    // object itself, compared by address.
    EXPECT_EQ(&getPluginApiByType(0), &formats.vst2);
    EXPECT_EQ(&getPluginApiByType(1), &formats.vst3);
    EXPECT_EQ(&getPluginApiByType(2), &formats.clap);
}

TEST(PluginApi, LookupByUnknownTypeThrowsWithTheNumber)
{
    AllFormats formats;
    const struct
    {
        int32_t type;
        const char* message;
    } cases[] = {
        {3, "Unknown plugin API type: 3"},
        {-1, "Unknown plugin API type: -1"},
        {INT32_MIN, "Unknown plugin API type: -2147483648"},
        {INT32_MAX, "Unknown plugin API type: 2147483647"},
    };
    for (const auto& c : cases) {
        try {
            getPluginApiByType(c.type);
            ADD_FAILURE() << c.type << " was accepted";
        } catch (const PluginException& e) {
            EXPECT_EQ(e.getMessage(), String(c.message));
            EXPECT_EQ(e.getErrorCode(), 0);
        }
    }
}

TEST(PluginApi, EmptySlotIsNotFound)
{
    FakePluginApi clap(PLUGIN_API_CLAP, "CLAP");
    // Only the CLAP slot is filled, so a VST3 lookup throws, while a .vst3 path yields null
    // instead of throwing.
    EXPECT_THROW(getPluginApiByType(PLUGIN_API_VST3), PluginException);
    EXPECT_EQ(getPluginApiForPath("/x/Synth.vst3"), nullptr);
    EXPECT_EQ(getPluginApiForPath("/x/Synth.clap"), &clap);
}

TEST(PluginApi, FormatWithATypeOutsideTheSlotsCannotRegister)
{
    // Construction throws for types 3 and -1, and afterwards type 3 is still not found.
    EXPECT_THROW(FakePluginApi(static_cast<PluginApiType>(3)), PluginException);
    EXPECT_THROW(FakePluginApi(static_cast<PluginApiType>(-1)), PluginException);
    EXPECT_THROW(getPluginApiByType(3), PluginException);
}

TEST(PluginApi, FormatOfAPath)
{
    AllFormats formats;
    const struct
    {
        const char* path;
        PluginApi* expected;
    } cases[] = {
        {"C:/x/Synth.vst3", &formats.vst3},
        {"C:/x/Synth.VST3", nullptr},  // case-sensitive
        {"C:/x/.hidden.clap", nullptr},
        {"C:/x/Old.dll", &formats.vst2},
        {"C:/x/Old.vst", &formats.vst2},
        {"C:/x/Bundle.vst3/", nullptr},
        {"C:\\x\\.hidden.clap", &formats.clap},  // '\' does not separate: the name starts with C
        {"/usr/lib/clap/ZamComp.clap", &formats.clap},
        {"/usr/lib/vst3/ZamComp.vst3", &formats.vst3},
        {"/usr/lib/vst/ZamComp-vst.so", &formats.vst2},
        {"ZamComp.clap", &formats.clap},
        {"", nullptr},
        {"/", nullptr},
        {".clap", nullptr},
        {"/x/clap", nullptr},
        {"/x/Synth.clap.txt", nullptr},
        {"/x/Synth.vst3.so", &formats.vst2},
    };
    // Only the last extension of the last '/'-separated name counts, matched case-sensitively:
    // .vst3 and .clap pick their formats, and .dll, .vst and .so pick VST2. A name starting with
    // '.' or ending in '/' finds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(getPluginApiForPath(c.path), c.expected) << c.path;
}

}  // namespace
