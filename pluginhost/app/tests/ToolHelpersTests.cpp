// The small pure helpers of the tool actions, in this process: VST 2 ids from texts, the value
// text of the converter's range failure, universal plug-in ids, and state file readers on the
// edges of their headers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ToolWire.h"
#include "support/TemporaryFolder.h"
#include "tools/PluginStateFiles.h"
#include "tools/StateConverterSession.h"
#include "tools/UniversalPluginId.h"

using base::core::String;
using zelvor_test::TemporaryFolder;
using zelvor_test::Wire;
namespace converter = zelvor::plugin_state_converter;

TEST(ToolHelpers, Vst2IdsAreReadLikeScanfDecimal)
{
    struct Case
    {
        const char* text;
        int32_t id;
    };
    for (const Case& c : {Case{"1234", 1234}, Case{"abc", 0}, Case{"  -12x", -12}, Case{"+7", 7}, Case{"", 0},
                          Case{nullptr, 0}, Case{"4294967295", -1}}) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(c.id, converter::vst2IdFromText(c.text));
    }
}

TEST(ToolHelpers, RequestedValuesPrintLikePercentGWithAPoint)
{
    struct Case
    {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{2, "2.0"}, Case{1.5, "1.5"}, Case{1.0000001, "1.0"}, Case{3, "3.0"},
                          Case{-0.5, "-0.5"}, Case{1e-7, "1e-07.0"}, Case{std::nan(""), "nan"},
                          Case{std::numeric_limits<double>::infinity(), "inf"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, converter::formatRequestedValue(c.value).toUtf8());
    }
}

TEST(ToolHelpers, Vst3ClassIdsAreWrittenAsTheirDigitsInUpperCase)
{
    const char* registry = "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
    const char* digits = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
    struct Case
    {
        const char* abi;
        const char* id;
        const char* written;
    };
    for (const Case& c : {Case{"vst3", registry, digits}, Case{"VST3", registry, digits},
                          Case{"vst3", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", digits}, Case{"clap", registry, registry},
                          Case{"vst3", "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg}", "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg}"},
                          Case{"vst3", "not a class id", "not a class id"}}) {
        SCOPED_TRACE(std::string(c.abi) + " " + c.id);
        EXPECT_EQ(c.written, universalPluginIdText(String(c.abi), String(c.id)).toUtf8());
    }
}

TEST(ToolHelpers, AVst2BankWithAnEmptyChunkDeliversNothing)
{
    TemporaryFolder folder;
    const std::string path = folder / "empty.fxb";
    TemporaryFolder::writeFile(path, Wire().raw("CcnK").int32(152).raw("FBCh").int32(1).int32(0).int32(0).int32(0)
                                         .int32(0).raw(std::string(124, '\0')).int32(0).bytes());
    const clap_universal_plugin_id id{"vst2", "abc"};  // not a number: id 0
    converter::Vst2PluginStateReader reader(id, String(path.c_str()));
    char buffer[16];
    EXPECT_EQ(0, reader.read(buffer, sizeof buffer));

    // The writer writes fxID 0 for the same id, and a 1000-byte state as a 1160-byte file.
    const std::string out = folder / "out.fxb";
    {
        converter::Vst2PluginStateWriter writer(id, String(out.c_str()));
        writer.write(std::string(1000, 'x').data(), 1000);
        writer.close();
    }
    const std::string bytes = TemporaryFolder::readFile(out);
    ASSERT_EQ(1160u, bytes.size());
    EXPECT_EQ(Wire().raw("CcnK").int32(1152).raw("FBCh").int32(1).int32(0).bytes(), bytes.substr(0, 20));
    EXPECT_EQ(Wire().int32(1000).bytes(), bytes.substr(156, 4));
}
