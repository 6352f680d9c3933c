// The "clap-plugin-state-converter" action against a peer in this process: a Unix-domain
// listener that sends the workstation's commands to the real program, which converts through
// the CLAP test plug-in's state converters.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ToolProgramRun.h"
#include "ToolWire.h"
#include "support/FifoReaderProbe.h"
#include "support/TemporaryFolder.h"
#include "testplugins/clap/TestPluginFactories.h"
#include "testplugins/clap/TestPluginModes.h"

using zelvor_test::Connection;
using zelvor_test::FifoReaderProbe;
using zelvor_test::Listener;
using zelvor_test::ProgramInThread;
using zelvor_test::TemporaryFolder;
using zelvor_test::Wire;

namespace {

// Path of the CLAP test plug-in that load() sends by default. The refusal messages checked below
// embed this same string, so they match whatever path the build supplies.
const std::string kTestPlugin = ZELVOR_TEST_CLAP_PLUGIN_PATH;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Builds a CLAP state file as the converters read and write it: the raw "clap" tag, the plug-in id
// as a Wire string, then the state bytes unframed to the end of the file. An id the converter does
// not expect gives "plugin id mismatch", and a different tag gives the invalid-magic message.
std::string clapState(const std::string& id, const std::string& state)
{
    return Wire().raw("clap").string(id).raw(state).bytes();
}

// An fxb bank holding one chunk, with a chosen fxID, fxMagic and declared chunk size.
std::string vst2Bank(int32_t fxId, const std::string& chunk, const std::string& fxMagic = "FBCh",
                     int32_t declaredSize = -1)
{
    // Worked size: the tag and int32 fields take 32 bytes, then come 124 zero bytes and the 4-byte
    // chunk size, so 160 bytes precede the chunk. The second field counts everything after the
    // first eight bytes, so it is chunk.size() + 152.
    Wire bank;
    bank.raw("CcnK").int32(static_cast<int32_t>(chunk.size()) + 152).raw(fxMagic).int32(1).int32(fxId);
    bank.int32(0).int32(0).int32(0).raw(std::string(124, '\0'));
    // declaredSize lets a case claim more bytes than the chunk holds, as "only ten.." declared as
    // 1000 does. The default of -1 writes the true length.
    bank.int32(declaredSize >= 0 ? declaredSize : static_cast<int32_t>(chunk.size())).raw(chunk);
    return bank.bytes();
}

// A .vstpreset as the VST 3 state writer makes it: header, one "Comp" chunk, the chunk list.
std::string vst3Preset(const std::string& classIdDigits, const std::string& component, const char* chunkId = "Comp")
{
    Wire preset;
    // The header is 48 bytes: "VST3", a version int32, the 32 class-id digits and this int64
    // offset. The chunk list follows the component, so for "abc" it starts at 51.
    const int64_t listOffset = 48 + static_cast<int64_t>(component.size());
    auto int64le = [](int64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); };
    auto int32le = [](int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    preset.raw("VST3").raw(int32le(1)).raw(classIdDigits).raw(int64le(listOffset)).raw(component);
    // One list entry: the chunk id, the component's offset 48 and its length. A chunkId other than
    // "Comp" yields a preset with no component state, which is used by a failure case.
    preset.raw("List").raw(int32le(1)).raw(chunkId).raw(int64le(48)).raw(int64le(static_cast<int64_t>(component.size())));
    return preset.bytes();
}

// Holds one connected program. Members are initialized in declaration order, so listener is bound
// before program starts and dials the socket. Tests talk through peer, then end with peer.close()
// and program.finish().
struct Session
{
    explicit Session(const TemporaryFolder& folder, std::vector<std::string> environment = {})
        : listener(folder / "converter.socket"),
          program({"clap-plugin-state-converter", "unix:" + folder / "converter.socket"}, std::move(environment))
    {
        // The constructor waits here until the program connects; a failed accept throws rather
        // than leaving a session without a peer.
        if (!listener.accept(peer))
            throw std::runtime_error("the program did not connect");
    }

    void load(const std::string& converterId, const std::string& path = kTestPlugin)
    {
        // Command 1 sends the plug-in path, then the converter id. It is answered with 1, or with
        // 2 followed by a message.
        peer.send(Wire().byte(1).string(path).string(converterId));
    }
    void convert(const std::string& input, const std::string& output)
    {
        // Command 2 sends the input path, then the output path. It is answered with 3, or with 4
        // followed by a message.
        peer.send(Wire().byte(2).string(input).string(output));
    }
    // Commands 3 and 4 send a source parameter id and a value. Replies 5 and 8 carry the
    // destination id and value; replies 7 and 9 carry a message.
    void value(int32_t id, double x) { peer.send(Wire().byte(3).int32(id).float64(x)); }
    void offset(int32_t id, double x) { peer.send(Wire().byte(4).int32(id).float64(x)); }

    Listener listener;
    ProgramInThread program;
    Connection peer;
};

}  // namespace

// Closing the socket before any command is a normal end: exit code 0, not the 1 of sessions that
// end on a failure.
TEST(StateConverterSession, PeerClosingBeforeACommandEndsWithZero)
{
    TemporaryFolder folder;
    Session session(folder);
    session.peer.close();
    EXPECT_EQ(0, session.program.finish().exitCode);
}

TEST(StateConverterSession, LoadsConvertersAndRefusesWhatItCannotLoad)
{
    TemporaryFolder folder;
    {
        Session session(folder);
        // Commands before any load get their failure replies instead of a crash.
        session.value(1, 0.5);
        // Each refusal here is answered and the session stays open, which the load that follows
        // relies on.
        EXPECT_EQ(7, session.peer.byte());
        EXPECT_EQ("no converter loaded", session.peer.string());
        session.offset(1, 0.5);
        EXPECT_EQ(9, session.peer.byte());
        EXPECT_EQ("no converter loaded", session.peer.string());
        session.convert(folder / "in", folder / "out");
        EXPECT_EQ(4, session.peer.byte());
        EXPECT_EQ("no converter loaded", session.peer.string());

        session.load(zelvor::testplugin::kClapConverterId);
        EXPECT_EQ(1, session.peer.byte());
        session.load("com.zelvor.test.convert.none");
        EXPECT_EQ(2, session.peer.byte());
        EXPECT_EQ("couldn't find the converter `com.zelvor.test.convert.none` with the clap plugin: " + kTestPlugin,
                  session.peer.string());
        // The failed load left no converter behind.
        session.value(1, 0.5);
        EXPECT_EQ(7, session.peer.byte());
        EXPECT_EQ("no converter loaded", session.peer.string());
        session.load(zelvor::testplugin::kNotCreatedConverterId);
        EXPECT_EQ(2, session.peer.byte());
        // This refusal's message is read and dropped so that the next byte() reads the next reply
        // rather than the middle of this string.
        session.peer.string();
        session.load(zelvor::testplugin::kClapConverterId, folder / "Missing.clap");
        EXPECT_EQ(2, session.peer.byte());
        // rfind at position 0 tests only the prefix, since the rest of the message is the loader's
        // own error text.
        EXPECT_EQ(0u, session.peer.string().rfind("couldn't load the clap plugin " + folder / "Missing.clap" + ": ", 0));
        session.peer.close();
        EXPECT_EQ(0, session.program.finish().exitCode);
    }
    {
        // With kNoFactoriesVariable set to 1 in the program's environment, the load that succeeded
        // above is refused at library initialization.
        Session session(folder, {std::string(zelvor::testplugin::kNoFactoriesVariable) + "=1"});
        session.load(zelvor::testplugin::kClapConverterId);
        EXPECT_EQ(2, session.peer.byte());
        EXPECT_EQ("couldn't intialize the converter library for the clap plugin: " + kTestPlugin, session.peer.string());
        session.peer.close();
        EXPECT_EQ(0, session.program.finish().exitCode);
    }
}

TEST(StateConverterSession, ConvertsValuesAndOffsets)
{
    TemporaryFolder folder;
    Session session(folder);
    session.load(zelvor::testplugin::kClapConverterId);
    ASSERT_EQ(1, session.peer.byte());

    // destinationId and destination are compared only for reply 5. For replies 7 and 9 only
    // message is read.
    struct ValueCase
    {
        int32_t id;
        double x;
        int reply;
        int32_t destinationId;
        double destination;
        std::string message;
    };
    // This case fails, so only its message is compared and NaN never reaches an exact EXPECT_EQ.
    const double nan = std::nan("");
    // 0.0 and 1.0 are accepted, while anything outside them and NaN are refused. 1.0000001 prints
    // as "1.0" in the message yet is still refused. Id 1 maps to 101 and drops by 0.3; for
    // example, 1.0 gives 1.0 - 0.3, written as that expression so the exact comparison holds. Id 7
    // maps to 107 unchanged, and id 2 fails.
    const std::vector<ValueCase> values = {
        {1, 1.0, 5, 101, 1.0 - 0.3, ""},
        {1, 0.0, 5, 101, 0.0 - 0.3, ""},
        {7, 0.25, 5, 107, 0.25, ""},
        {1, 1.0000001, 7, 0, 0, "requested to convert value that isn't normalized: 1.0"},
        {1, 3, 7, 0, 0, "requested to convert value that isn't normalized: 3.0"},
        {1, -0.5, 7, 0, 0, "requested to convert value that isn't normalized: -0.5"},
        {1, nan, 7, 0, 0, "requested to convert value that isn't normalized: nan"},
        {2, 0.5, 7, 0, 0, "value convertion failed"},
    };
    for (const ValueCase& c : values) {
        SCOPED_TRACE(c.x);
        session.value(c.id, c.x);
        // ASSERT stops the loop on a wrong reply byte, because the reads that follow would
        // otherwise parse the wrong fields.
        ASSERT_EQ(c.reply, session.peer.byte());
        if (c.reply == 5) {
            EXPECT_EQ(c.destinationId, session.peer.int32());
            EXPECT_EQ(c.destination, session.peer.float64());
        } else {
            EXPECT_EQ(c.message, session.peer.string());
        }
    }

    session.offset(1, 0.25);
    ASSERT_EQ(8, session.peer.byte());
    EXPECT_EQ(101, session.peer.int32());
    // EXPECT_EQ compares doubles exactly, so the expected offset is spelled as the chain of
    // operations instead of a rounded literal.
    EXPECT_EQ((0.25 * std::nextafter(10.0, 11.0)) * ((0.6 - 0.3) - (0.5 - 0.3)), session.peer.float64());
    session.offset(3, 0.25);
    ASSERT_EQ(9, session.peer.byte());
    // Id 3 is refused because it maps to two different destination ids.
    EXPECT_EQ("got two different dst parameter ids for the same src parameter id", session.peer.string());
    session.offset(2, 0.25);
    ASSERT_EQ(9, session.peer.byte());
    EXPECT_EQ("value convertion failed", session.peer.string());
    session.peer.close();
    EXPECT_EQ(0, session.program.finish().exitCode);
}

TEST(StateConverterSession, ConvertsStateFilesOfEachContainer)
{
    TemporaryFolder folder;
    Session session(folder);
    const std::string state(1000, 'S');

    session.load(zelvor::testplugin::kClapConverterId);
    ASSERT_EQ(1, session.peer.byte());
    TemporaryFolder::writeFile(folder / "old.clapstate", clapState(zelvor::testplugin::kOldGainId, state));
    session.convert(folder / "old.clapstate", folder / "new.clapstate");
    EXPECT_EQ(3, session.peer.byte());
    EXPECT_EQ(clapState(zelvor::testplugin::kGainId, state + zelvor::testplugin::kConvertedSuffix),
              TemporaryFolder::readFile(folder / "new.clapstate"));
    // The "fail now" state makes the converter itself fail. Reply 4 does not end the session: the
    // next load is answered with 1.
    TemporaryFolder::writeFile(folder / "failing.clapstate", clapState(zelvor::testplugin::kOldGainId, "fail now"));
    session.convert(folder / "failing.clapstate", folder / "unused");
    EXPECT_EQ(4, session.peer.byte());
    EXPECT_EQ(zelvor::testplugin::kConvertFailedMessage, session.peer.string());

    session.load(zelvor::testplugin::kToVst2ConverterId);
    ASSERT_EQ(1, session.peer.byte());
    TemporaryFolder::writeFile(folder / "gain.clapstate", clapState(zelvor::testplugin::kGainId, state));
    session.convert(folder / "gain.clapstate", folder / "bank.fxb");
    EXPECT_EQ(3, session.peer.byte());
    const std::string converted = state + zelvor::testplugin::kConvertedSuffix;
    // The VST 2 writer stores fxID 1234 and the converted state as the bank's chunk.
    EXPECT_EQ(vst2Bank(1234, converted), TemporaryFolder::readFile(folder / "bank.fxb"));
    // Worked example: the state is 1000 bytes plus kConvertedSuffix, and the header adds the fixed
    // 160 bytes from vst2Bank.
    EXPECT_EQ(160 + converted.size(), TemporaryFolder::readFile(folder / "bank.fxb").size());

    session.load(zelvor::testplugin::kFromVst2ConverterId);
    ASSERT_EQ(1, session.peer.byte());
    session.convert(folder / "bank.fxb", folder / "back.clapstate");
    EXPECT_EQ(3, session.peer.byte());
    // Each conversion appends kConvertedSuffix, so the round trip through the bank carries it
    // twice.
    EXPECT_EQ(clapState(zelvor::testplugin::kGainId, converted + zelvor::testplugin::kConvertedSuffix),
              TemporaryFolder::readFile(folder / "back.clapstate"));
    // A chunk that ends before its declared size is a read failure, not a shorter state: the
    // converter sees the stream fail and answers with its own message.
    TemporaryFolder::writeFile(folder / "short.fxb", vst2Bank(1234, "only ten..", "FBCh", 1000));
    // Ten bytes where 1000 are declared are answered with the converter's "read failed", and the
    // session goes on to the next load.
    session.convert(folder / "short.fxb", folder / "unused");
    EXPECT_EQ(4, session.peer.byte());
    EXPECT_EQ("read failed", session.peer.string());

    // VST 3: the state is the preset's "Comp" chunk, the class id the universal id's.
    session.load(zelvor::testplugin::kToVst3ConverterId);
    ASSERT_EQ(1, session.peer.byte());
    session.convert(folder / "gain.clapstate", folder / "gain.vstpreset");
    EXPECT_EQ(3, session.peer.byte());
    EXPECT_EQ(vst3Preset("5A454C564F52565354334741494E0001", converted),
              TemporaryFolder::readFile(folder / "gain.vstpreset"));
    session.load(zelvor::testplugin::kFromVst3ConverterId);
    ASSERT_EQ(1, session.peer.byte());
    session.convert(folder / "gain.vstpreset", folder / "from-vst3.clapstate");
    EXPECT_EQ(3, session.peer.byte());
    EXPECT_EQ(clapState(zelvor::testplugin::kGainId, converted + zelvor::testplugin::kConvertedSuffix),
              TemporaryFolder::readFile(folder / "from-vst3.clapstate"));
    session.load(zelvor::testplugin::kOddAbiConverterId);
    // This converter loads, but converting is refused with the state format it reports ("au").
    ASSERT_EQ(1, session.peer.byte());
    session.convert(folder / "old.clapstate", folder / "unused");
    EXPECT_EQ(4, session.peer.byte());
    EXPECT_EQ("unsupported plugin state format: au", session.peer.string());

    session.peer.close();
    EXPECT_EQ(0, session.program.finish().exitCode);
}

namespace {

// A preset of 3000 bytes of state whose "Comp" entry declares 68536.
std::string cutVst3Preset()
{
    std::string cut = vst3Preset("5A454C564F52565354334741494E0001", std::string(3000, 'c'));
    // vst3Preset writes the entry's size as its last eight bytes. Overwriting them makes "Comp"
    // claim more than the file holds: 48 + 3000 + 28 list bytes = 3076, the number in the expected
    // message.
    cut.replace(cut.size() - 8, 8, std::string("\xB8\x0B\x01\x00\x00\x00\x00\x00", 8));
    return cut;
}

}  // namespace

// Failures that end the session are answered first, then the program ends with 1.
TEST(StateConverterSession, FailuresThatEndTheSessionAreAnsweredFirst)
{
    struct Case
    {
        const char* name;
        const char* converter;
        std::string file;
        std::string message;
    };
    // In each case the load succeeds, then the convert gets 4 and a message, the connection is
    // closed and the program exits with 1. Id 99 with "FxBk" still gives the id message, so the id
    // is checked before the bank kind. 151 is one less than vst2Bank writes for an empty chunk.
    const std::vector<Case> cases = {
        {"id of other case", zelvor::testplugin::kClapConverterId, clapState("COM.zelvor.test.old-gain", "x"),
         "plugin id mismatch"},
        {"wrong magic", zelvor::testplugin::kClapConverterId, "CLAP" + std::string(10, 'x'),
         "invalid magic in plugin state file"},
        {"three bytes", zelvor::testplugin::kClapConverterId, "cla", "End of stream"},
        {"vst2 three bytes", zelvor::testplugin::kFromVst2ConverterId, "Ccn", "End of stream"},
        {"vst2 id", zelvor::testplugin::kFromVst2ConverterId, vst2Bank(99, "x"),
         "Unexpected VST2 plugin ID: 1234 vs 99"},
        {"vst2 wrong id before parameter bank", zelvor::testplugin::kFromVst2ConverterId,
         vst2Bank(99, "x", "FxBk"), "Unexpected VST2 plugin ID: 1234 vs 99"},
        {"vst2 parameter bank", zelvor::testplugin::kFromVst2ConverterId, vst2Bank(1234, "x", "FxBk"),
         "VST2 reader only supports chunk"},
        {"vst3 not a preset", zelvor::testplugin::kFromVst3ConverterId, "VST3 but nothing else",
         "failed to read vst3 chunk list from preset file"},
        // A "Comp" chunk that the file does not hold to its end is refused before any byte of it
        // is handed over.
        {"vst3 chunk past the end", zelvor::testplugin::kFromVst3ConverterId, cutVst3Preset(),
         "invalid vst3 chunk list in preset file: chunk \"Comp\" at offset 48 with 68536 bytes lies "
         "outside the 3076 bytes there"},
        {"vst3 without a component state", zelvor::testplugin::kFromVst3ConverterId,
         vst3Preset("5A454C564F52565354334741494E0001", "abc", "Cont"), "couldn't find componenent state in preset file"},
        {"vst2 byte size", zelvor::testplugin::kFromVst2ConverterId,
         Wire().raw("CcnK").int32(151).raw(std::string(200, '\0')).bytes(), "invalid chunkSize in plugin state file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case ends its session, so each gets its own folder and program.
        TemporaryFolder folder;
        const std::string& message = c.message;
        TemporaryFolder::writeFile(folder / "in", c.file);
        Session session(folder);
        session.load(c.converter);
        ASSERT_EQ(1, session.peer.byte());
        session.convert(folder / "in", folder / "out");
        EXPECT_EQ(4, session.peer.byte());
        EXPECT_EQ(message, session.peer.string());
        // The reply has already been read, so this shows the program closes only after answering.
        EXPECT_TRUE(session.peer.closedByPeer());
        const auto& result = session.program.finish();
        // On a wrong exit code, the program's output is streamed to show why.
        EXPECT_EQ(1, result.exitCode) << result.out << result.err;
        // The same message is logged with its newline as the program's last error.
        EXPECT_TRUE(contains(result.out, "error] PluginHost: The state converter session ended: " + message + "\n"))
            << result.out;
    }
    // 0, 5 and 255 lie outside commands 1 to 4. They are answered with byte 2 and the number, then
    // the session ends with 1.
    for (int command : {0, 5, 255}) {
        SCOPED_TRACE(command);
        TemporaryFolder folder;
        Session session(folder);
        session.peer.send(Wire().byte(command));
        EXPECT_EQ(2, session.peer.byte());
        EXPECT_EQ("unexpected command: " + std::to_string(command), session.peer.string());
        EXPECT_TRUE(session.peer.closedByPeer());
        EXPECT_EQ(1, session.program.finish().exitCode);
    }
    {
        // A path String beyond the bound ends the session without a long allocation.
        TemporaryFolder folder;
        Session session(folder);
        // The int32 is read as the path string's length and no bytes follow, so the refusal rests
        // on the length alone. The peer sees only the close, with no reply byte.
        session.peer.send(Wire().byte(1).int32(0x7FFFFFFF));
        EXPECT_TRUE(session.peer.closedByPeer());
        const auto& result = session.program.finish();
        EXPECT_EQ(1, result.exitCode);
        // The log names both the received length and the bound.
        EXPECT_TRUE(contains(result.out, "String of 2147483647 units is longer than 32768")) << result.out;
    }
}

// A state file that cannot be opened ends the session as every other failure to open or check a
// state file does: it is answered first, and an input that is a FIFO is refused at once instead
// of waiting for a writer. No output is left behind.
TEST(StateConverterSession, FilesThatCannotBeOpenedAreAnsweredPromptlyAndEndTheSession)
{
    TemporaryFolder folder;
    // One FIFO and one folder serve every case; a new session is made per case.
    const FifoReaderProbe fifo(folder / "fifo");
    TemporaryFolder::writeFile(folder / "gain.clapstate", clapState(zelvor::testplugin::kGainId, "state"));
    // The VST 3 reader reports its own chunk-list message for a FIFO or missing file, where the
    // CLAP and VST 2 readers pass on the open error with its system text. The last case fails on
    // the writer's temporary file because the output folder is missing.
    const struct
    {
        const char* what;
        const char* converter;
        std::string input;
        std::string output;
        std::string message;
    } cases[] = {
        {"CLAP state from a FIFO", zelvor::testplugin::kClapConverterId, fifo.path(), folder / "out",
         "Could not open file for random access: " + fifo.path() + ": Not a regular file"},
        {"VST 2 bank from a FIFO", zelvor::testplugin::kFromVst2ConverterId, fifo.path(), folder / "out",
         "Could not open file for random access: " + fifo.path() + ": Not a regular file"},
        {"VST 3 preset from a FIFO", zelvor::testplugin::kFromVst3ConverterId, fifo.path(), folder / "out",
         "failed to read vst3 chunk list from preset file"},
        {"VST 3 preset missing", zelvor::testplugin::kFromVst3ConverterId, folder / "none", folder / "out",
         "failed to read vst3 chunk list from preset file"},
        {"CLAP state missing", zelvor::testplugin::kClapConverterId, folder / "none", folder / "out",
         "Could not open file for random access: " + (folder / "none") + ": No such file or directory"},
        {"CLAP state from a folder", zelvor::testplugin::kClapConverterId, folder.path(), folder / "out",
         "Could not open file for random access: " + folder.path() + ": Is a directory"},
        {"output in a missing folder", zelvor::testplugin::kToVst2ConverterId, folder / "gain.clapstate",
         folder / "none/bank.fxb",
         "Could not create a temporary file for " + (folder / "none/bank.fxb") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session session(folder);
        session.load(c.converter);
        ASSERT_EQ(1, session.peer.byte());
        session.convert(c.input, c.output);
        int reply = 0;
        std::string message;
        // Both reads run inside returnsWithin, and the test expects it to return true.
        EXPECT_TRUE(fifo.returnsWithin([&] {
            reply = session.peer.byte();
            message = session.peer.string();
        }));
        EXPECT_EQ(4, reply);
        EXPECT_EQ(c.message, message);
        EXPECT_TRUE(session.peer.closedByPeer());
        EXPECT_EQ(1, session.program.finish().exitCode);
        // "out" is the output of every case but the last, so this checks that no failed case
        // leaves it behind.
        EXPECT_FALSE(TemporaryFolder::exists(folder / "out"));
    }
}

// One converter of each writer (CLAP state, VST 2 bank, VST 3 preset), the id of the state it
// converts, and what it writes for a source state "state".
struct WriterCase
{
    const char* converter;
    const char* sourceId;
    std::string written;
};

// The CLAP converter takes a kOldGainId state, while the two VST writers take kGainId. written
// holds the exact bytes each one produces for the source state "state".
std::vector<WriterCase> writerCases()
{
    const std::string converted = std::string("state") + zelvor::testplugin::kConvertedSuffix;
    return {
        {zelvor::testplugin::kClapConverterId, zelvor::testplugin::kOldGainId,
         clapState(zelvor::testplugin::kGainId, converted)},
        {zelvor::testplugin::kToVst2ConverterId, zelvor::testplugin::kGainId, vst2Bank(1234, converted)},
        {zelvor::testplugin::kToVst3ConverterId, zelvor::testplugin::kGainId,
         vst3Preset("5A454C564F52565354334741494E0001", converted)},
    };
}

// Each writer writes beside its target and replaces it only once the file is complete: a
// conversion that fails leaves the file that was there, and no temporary file behind.
TEST(StateConverterSession, AFailedConversionLeavesTheOutputAsItWas)
{
    for (const WriterCase& c : writerCases()) {
        SCOPED_TRACE(c.converter);
        TemporaryFolder folder;
        // "fail now" makes each converter fail, as in the CLAP case of
        // ConvertsStateFilesOfEachContainer.
        TemporaryFolder::writeFile(folder / "failing", clapState(c.sourceId, "fail now"));
        TemporaryFolder::writeFile(folder / "good", clapState(c.sourceId, "state"));
        TemporaryFolder::writeFile(folder / "target", "the state saved before");
        // A mode other than the default is set so that the check after the successful replacement
        // can tell the permissions were kept.
        ASSERT_EQ(0, ::chmod((folder / "target").c_str(), 0640));
        Session session(folder);
        session.load(c.converter);
        ASSERT_EQ(1, session.peer.byte());
        session.convert(folder / "failing", folder / "target");
        EXPECT_EQ(4, session.peer.byte());
        EXPECT_EQ(zelvor::testplugin::kConvertFailedMessage, session.peer.string());
        EXPECT_EQ("the state saved before", TemporaryFolder::readFile(folder / "target"));
        // The expected list is sorted and holds only the test's own files, so any leftover
        // temporary file breaks the equality.
        const std::vector<std::string> before{"converter.socket", "failing", "good", "target"};
        EXPECT_EQ(before, TemporaryFolder::namesIn(folder.path()));

        session.convert(folder / "good", folder / "target");
        EXPECT_EQ(3, session.peer.byte());
        EXPECT_EQ(c.written, TemporaryFolder::readFile(folder / "target"));
        struct stat status {};
        ASSERT_EQ(0, ::stat((folder / "target").c_str(), &status));
        // Masking with 07777 keeps the permission bits and drops the file-type bits of st_mode.
        EXPECT_EQ(0640u, status.st_mode & 07777) << "the replaced file keeps its permissions";
        EXPECT_EQ(before, TemporaryFolder::namesIn(folder.path()));
        session.peer.close();
        EXPECT_EQ(0, session.program.finish().exitCode);
    }
}

// The writers' temporary file beside the output adds 21 bytes to the output's name; an output
// named with up to 255 bytes (the longest name a file may have) is still written by each writer.
TEST(StateConverterSession, AnOutputWithTheLongestNameAFileMayHaveIsWrittenByEachWriter)
{
    for (const WriterCase& c : writerCases()) {
        SCOPED_TRACE(c.converter);
        TemporaryFolder folder;
        TemporaryFolder::writeFile(folder / "in", clapState(c.sourceId, "state"));
        Session session(folder);
        session.load(c.converter);
        ASSERT_EQ(1, session.peer.byte());
        std::vector<std::string> names{"converter.socket", "in"};
        // Adding 21 bytes gives 276 and 271, both beyond 255, so neither output's temporary file
        // can be named by simply extending the output's name. Both lengths must still succeed.
        for (const size_t length : {size_t{255}, size_t{250}}) {
            const std::string name(length, 'o');
            session.convert(folder / "in", folder / name);
            EXPECT_EQ(3, session.peer.byte()) << length;
            EXPECT_EQ(c.written, TemporaryFolder::readFile(folder / name));
            names.push_back(name);
        }
        // EXPECT_EQ compares vectors element by element, so the names are sorted to match the
        // listing's order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, TemporaryFolder::namesIn(folder.path())) << "no temporary file is left";
        session.peer.close();
        EXPECT_EQ(0, session.program.finish().exitCode);
    }
}

TEST(StateConverterSession, ArgumentCountsFollowTheConvertersOwnRule)
{
    // With no argument and with two arguments after the action name, both lists are refused.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"clap-plugin-state-converter"},
          std::vector<std::string>{"clap-plugin-state-converter", "unix:/nonexistent", "extra"}}) {
        const auto result = zelvor_test::runProgram(arguments);
        // The refusal is exit code 255 and an "invalid arguments" error, with no usage text
        // printed.
        EXPECT_EQ(255, result.exitCode);
        EXPECT_TRUE(contains(result.out, "error] invalid arguments\n")) << result.out;
        EXPECT_FALSE(contains(result.out, "Usage:")) << result.out;
    }
}
