// The small pure helpers of the tool actions, in this process: VST 2 ids from texts, the value
// text of the converter's range failure, universal plug-in ids, and state file readers on the
// edges of their headers, VST 3 class id texts and preset state files.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ToolWire.h"
#include "base/core/Exception.h"
#include "base/core/platform/FileSystemCalls.h"
#include "support/TemporaryFileSwap.h"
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

// ---- VST 3 preset state files ----

namespace {

// Reads the state a VST 3 reader delivers, in pieces of an odd size.
std::string readAll(converter::PluginStateReader& reader)
{
    std::string state;
    char buffer[333];
    for (int64_t got; (got = reader.read(buffer, sizeof buffer)) > 0;)
        state.append(buffer, static_cast<size_t>(got));
    return state;
}

std::string vst3Failure(const clap_universal_plugin_id& id, const std::string& path, const std::string& state)
{
    try {
        converter::Vst3PluginStateWriter writer(id, String(path.c_str()));
        writer.write(state.data(), state.size());
        writer.close();
    } catch (const base::core::IOException& failure) {
        return failure.getMessage().toUtf8();
    }
    return "written";
}

}  // namespace

TEST(ToolHelpers, Vst3ClassIdTextsGiveTheSameBytesInEveryForm)
{
    const uint8_t expected[16] = {0x5A, 0x45, 0x4C, 0x56, 0x4F, 0x52, 0x56, 0x53,
                                  0x54, 0x33, 0x47, 0x41, 0x49, 0x4E, 0x00, 0x01};
    for (const char* text : {"5A454C564F52565354334741494E0001", "5a454c564F52565354334741494e0001",
                             "{5A454C56-4F52-5653-5433-4741494E0001}", "{5A454C564F52565354334741494E0001}",
                             "5A-45-4C-56-4F-52-56-53-54-33-47-41-49-4E-00-01", "-5A454C564F52565354334741494E0001-"}) {
        SCOPED_TRACE(text);
        uint8_t bytes[16] = {};
        ASSERT_TRUE(converter::vst3ClassIdFromText(text, bytes));
        EXPECT_EQ(0, std::memcmp(bytes, expected, 16));
    }
    for (const char* text : {"", "{5A454C564F52565354334741494E0001", "5A454C564F52565354334741494E0001}",
                             "5A454C564F52565354334741494E000", "5A454C564F52565354334741494E00011",
                             "5A454C564F52565354334741494E000G", "{}", "5A454C56 4F52565354334741494E0001"}) {
        SCOPED_TRACE(text);
        uint8_t bytes[16] = {};
        EXPECT_FALSE(converter::vst3ClassIdFromText(text, bytes));
    }
    uint8_t bytes[16] = {};
    EXPECT_FALSE(converter::vst3ClassIdFromText(nullptr, bytes));
}

TEST(ToolHelpers, AVst3StateIsExactlyTheComponentChunkBothWays)
{
    TemporaryFolder folder;
    const clap_universal_plugin_id id{"vst3", "{5A454C56-4F52-5653-5433-4741494E0001}"};
    std::string state(5000, '\0');
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<char>(i * 7);
    const std::string path = folder / "state.vstpreset";
    {
        converter::Vst3PluginStateWriter writer(id, String(path.c_str()));
        writer.write(state.data(), 1234);  // in two writes
        writer.write(state.data() + 1234, state.size() - 1234);
        writer.close();
    }
    const std::string file = TemporaryFolder::readFile(path);
    // Header: "VST3", version 1, the class id as 32 digits, the chunk list's offset.
    EXPECT_EQ(Wire().raw("VST3").bytes(), file.substr(0, 4));
    EXPECT_EQ("5A454C564F52565354334741494E0001", file.substr(8, 32));
    EXPECT_EQ(state, file.substr(48, state.size())) << "the \"Comp\" chunk holds exactly the bytes written";
    EXPECT_EQ(48 + state.size() + 4 + 4 + 20, file.size()) << "one chunk, no other";
    converter::Vst3PluginStateReader reader(id, String(path.c_str()));
    EXPECT_EQ(state, readAll(reader));

    struct Case
    {
        const char* name;
        std::string bytes;
        std::string message;
    };
    for (const Case& c : {
             Case{"missing file", "", "failed to read vst3 chunk list from preset file"},
             Case{"not a preset", "VST2 and nothing more than that, for sure", "failed to read vst3 chunk list from preset file"},
             Case{"no Comp chunk", file.substr(0, 48 + state.size()) + file.substr(48 + state.size(), 8) +
                                       "Cont" + file.substr(48 + state.size() + 12),
                  "couldn't find componenent state in preset file"},
             Case{"file ends inside the chunk", file.substr(0, 48 + 100), "failed to read vst3 chunk list from preset file"},
         }) {
        SCOPED_TRACE(c.name);
        const std::string in = folder / "in.vstpreset";
        if (c.name != std::string("missing file"))
            TemporaryFolder::writeFile(in, c.bytes);
        try {
            converter::Vst3PluginStateReader failing(id, String(in.c_str()));
            ADD_FAILURE() << "read";
        } catch (const base::core::IOException& failure) {
            EXPECT_EQ(c.message, failure.getMessage().toUtf8());
        }
    }

    // A chunk that the file does not hold is refused before a byte is read: the SDK's stream would
    // read from before the file for a negative offset, and cut a size to 32 bits (a negative size
    // of 8 - 2^32 declares no bytes and would hand over 8).
    const size_t offsetField = 48 + state.size() + 4 + 4 + 4;
    const std::string fileBytes = std::to_string(file.size());
    struct Hostile
    {
        const char* name;
        int64_t offset;
        int64_t size;
        std::string message;
    };
    for (const Hostile& c : {
             Hostile{"longer than the file", 48, 5120,
                     "chunk \"Comp\" at offset 48 with 5120 bytes lies outside the " + fileBytes + " bytes there"},
             Hostile{"negative offset", -16, 8,
                     "chunk \"Comp\" at offset -16 with 8 bytes lies outside the " + fileBytes + " bytes there"},
             Hostile{"negative size that is 8 in 32 bits", 48, 8 - (int64_t{1} << 32),
                     "chunk \"Comp\" at offset 48 with -4294967288 bytes lies outside the " + fileBytes +
                         " bytes there"},
             Hostile{"size 2^31", 48, int64_t{1} << 31,
                     "chunk \"Comp\" at offset 48 with 2147483648 bytes lies outside the " + fileBytes +
                         " bytes there"},
             Hostile{"negative size", 48, -1,
                     "chunk \"Comp\" at offset 48 with -1 bytes lies outside the " + fileBytes + " bytes there"},
         }) {
        SCOPED_TRACE(c.name);
        std::string hostile = file;
        std::memcpy(&hostile[offsetField], &c.offset, 8);
        std::memcpy(&hostile[offsetField + 8], &c.size, 8);
        TemporaryFolder::writeFile(folder / "hostile.vstpreset", hostile);
        try {
            converter::Vst3PluginStateReader refused(id, String((folder / "hostile.vstpreset").c_str()));
            ADD_FAILURE() << "opened; first bytes delivered: " << readAll(refused).size();
        } catch (const base::core::IOException& failure) {
            EXPECT_EQ("invalid vst3 chunk list in preset file: " + c.message, failure.getMessage().toUtf8());
        }
    }

    // Writer failures come with close() and leave no file; a target whose folder is missing
    // fails at once, when the writer's temporary file cannot be made beside it.
    EXPECT_EQ("failed to write the VST3 header",
              vst3Failure({"vst3", "{5A454C564F52565354334741494E0001"}, folder / "a.vstpreset", "x"));
    EXPECT_EQ("failed to write the VST3 header",
              vst3Failure({"vst3", "5A454C564F52565354334741494E001"}, folder / "b.vstpreset", "x"));
    EXPECT_FALSE(TemporaryFolder::exists(folder / "a.vstpreset") || TemporaryFolder::exists(folder / "b.vstpreset"));
    EXPECT_EQ("Could not create a temporary file for " + (folder / "no/such/folder.vstpreset") +
                  ": No such file or directory",
              vst3Failure(id, folder / "no/such/folder.vstpreset", "x"));
}

// ---- The writers' temporary files ----

namespace {

// Writes a small state through the writer for id to path and closes it; the failure's text, or
// "written".
std::string writeState(const clap_universal_plugin_id& id, const std::string& path)
{
    try {
        std::unique_ptr<converter::PluginStateWriter> writer = converter::createStateWriter(id, String(path.c_str()));
        writer->write("state", 5);
        writer->close();
    } catch (const base::core::IOException& failure) {
        return failure.getMessage().toUtf8();
    }
    return "written";
}

}  // namespace

// Each writer writes through the temporary file it created, never through a link put under its
// name meanwhile (TemporaryFileSwap), and syncs it to the disk before it replaces the target, as
// the preset saves do: a crash right after the rename cannot leave an empty file.
TEST(ToolHelpers, EachWriterWritesOnlyTheFileItCreatedAndSyncsItBeforeTheRename)
{
    const clap_universal_plugin_id ids[] = {
        {"clap", "com.zelvor.test.gain"}, {"vst2", "1234"}, {"vst3", "5A454C564F52565354334741494E0001"}};
    for (const clap_universal_plugin_id& id : ids) {
        SCOPED_TRACE(id.abi);
        TemporaryFolder folder;
        const std::string target = folder / "target";
        TemporaryFolder::writeFile(target, "old");
        TemporaryFolder::writeFile(folder / "victim", "the victim's bytes");
        {
            zelvor_test::TemporaryFileSwap swap(folder / "victim");
            EXPECT_NE("written", writeState(id, target));
            EXPECT_EQ(1, swap.swaps());
        }
        EXPECT_EQ("the victim's bytes", TemporaryFolder::readFile(folder / "victim"));
        EXPECT_EQ("old", TemporaryFolder::readFile(target));

        base::core::FileSystemCalls::injectFailure(base::core::FileSystemCalls::Call::Sync, EIO);
        EXPECT_EQ("Could not write " + target + ": Input/output error", writeState(id, target));
        base::core::FileSystemCalls::clearInjectedFailures();
        EXPECT_EQ("old", TemporaryFolder::readFile(target));
        EXPECT_EQ("written", writeState(id, target));
        EXPECT_NE("old", TemporaryFolder::readFile(target));
    }
}
