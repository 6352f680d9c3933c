// The "metadata" action against a test service in this process: a loopback listener that
// speaks the engine's side (handshake, commands, replies) with the real program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ToolProgramRun.h"
#include "ToolWire.h"
#include "support/TemporaryFolder.h"
#include "testplugins/clap/TestPluginFactories.h"
#include "testplugins/clap/TestPluginModes.h"
#include "testplugins/vst2/TestVst2Ids.h"
#include "Vst3TestPluginModes.h"

using zelvor_test::Connection;
using zelvor_test::Listener;
using zelvor_test::ProgramInThread;
using zelvor_test::Wire;

namespace {

// Plays the engine's metadata service against the real program: Session opens a loopback Listener,
// starts the program in a thread aimed at its port, reads the program's handshake and answers it,
// after which each test sends commands built with Wire and decodes the replies from the
// Connection. Command 1 reads a module's metadata for format 0, 1 or 2; command 2 lists a
// library's preset providers; command 3 indexes a preset location; command 4 quits. A reply starts
// with 0 for success or 1 for failure, and the read helpers mirror the reply layout field by
// field, so any change to the program's encoding must be matched here in the same order. Each test
// ends with finish, which yields the exit code and the logged output.
constexpr int32_t kHandshakeValue = 0x5A4C5648;
// Module paths come from build-time definitions; the CLAP test plug-in's providers and converters
// are checked in detail below.
const std::string kTestPlugin = ZELVOR_TEST_CLAP_PLUGIN_PATH;
const std::string kVst3Bundle = ZELVOR_TEST_VST3_PLUGIN_PATH;
const std::string kVst2Plugin = ZELVOR_TEST_VST2_PLUGIN_PATH;
const std::string kVst2Shell = ZELVOR_TEST_VST2_SHELL_PATH;
const std::string kVst2Helper = ZELVOR_TEST_VST2_HELPER_PATH;
// The ids that the installed zam modules give ZamComp: its VST 3 class id and its VST 2 unique id.
const std::string kZamCompVst3Id = "2046504473616C63504D435A00000000";
const std::string kZamCompVst2Id = "1514360144";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One metadata session: the program started against a listener, accepted and greeted.
struct Session
{
    // The program gets the listener's port, service id 7 and id 42 as its three metadata
    // arguments; the handshake test expects 7 back in the handshake and 42 as the id sent after
    // acceptance.
    explicit Session(std::vector<std::string> environment = {}, int answer = 0,
                     const std::string& reason = {})
        : program({"metadata", std::to_string(listener.port()), "7", "42"}, std::move(environment))
    {
        // accept fills service with the program's connection; a program that never connects makes
        // the constructor throw, so no test runs against a missing peer.
        if (!listener.accept(service))
            throw std::runtime_error("the program did not connect");
        // The program speaks first: an int32 value, a kind byte and the int32 service id, read in
        // this order.
        handshake = {service.int32(), service.byte(), service.int32()};
        Wire reply;
        // Answer 0 accepts, 1 refuses and has to carry a reason string, and any other byte is sent
        // bare to act as a garbled reply.
        reply.byte(answer);
        if (answer == 1)
            reply.string(reason);
        service.send(reply);
        // The program sends its own id only after an acceptance, so it is read only in that case.
        if (answer == 0)
            id = service.int32();
    }

    struct Handshake
    {
        int32_t value;
        int kind;
        int32_t serviceId;
    };

    // Has to stay declared before program: members are built in declaration order, so the listener
    // must exist when program's initializer reads listener.port().
    Listener listener;
    ProgramInThread program;
    Connection service;
    Handshake handshake{};
    int32_t id = 0;
};

// inputs, outputs and scaling stay at their defaults for VST 3 and CLAP records, which lets the
// expected rows leave them out while still comparing them.
struct Metadata
{
    std::string vendor, name, id, version, category;
    std::vector<int32_t> kinds;
    std::vector<std::string> features;
    // A VST 2 record's own fields after the common ones.
    int32_t inputs = 0;
    int32_t outputs = 0;
    bool scaling = false;
};

// Format codes sent as the second byte of command 1; they also choose how readMetadata decodes a
// record.
constexpr int kVst2 = 0;
constexpr int kVst3 = 1;
constexpr int kClap = 2;

// Reads five strings, then two int32-counted lists, kinds as int32 and features as strings; a
// count of zero or below reads nothing.
Metadata readMetadata(const Connection& in, int format)
{
    Metadata m;
    m.vendor = in.string();
    m.name = in.string();
    m.id = in.string();
    m.version = in.string();
    m.category = in.string();
    for (int32_t n = in.int32(); n > 0; --n)
        m.kinds.push_back(in.int32());
    for (int32_t n = in.int32(); n > 0; --n)
        m.features.push_back(in.string());
    // Only VST 2 records carry the two channel counts and the flag after the common fields.
    if (format == kVst2) {
        m.inputs = in.int32();
        m.outputs = in.int32();
        m.scaling = in.boolean();
    }
    return m;
}

// A plug-in list: records by id, error records by id with their message.
struct PluginList
{
    // The first field of the list reply; the plain VST 2 modules report false and the shell
    // reports true.
    bool listed = false;
    std::vector<Metadata> records;
    std::map<std::string, std::string> errors;
};

// After the flag, each entry starts with a tag byte: 2 is a metadata record, 4 an error record of
// id and message, and 3 ends the list. Any other tag throws, so a misaligned stream fails at once
// instead of being read as data.
PluginList readPluginList(const Connection& in, int format = kClap)
{
    PluginList list;
    list.listed = in.boolean();
    for (;;) {
        const int record = in.byte();
        if (record == 3)
            return list;
        if (record == 2) {
            list.records.push_back(readMetadata(in, format));
        } else if (record == 4) {
            const std::string id = in.string();
            // A repeated id keeps the later message.
            list.errors[id] = in.string();
        } else {
            throw std::runtime_error("unexpected record " + std::to_string(record));
        }
    }
}

struct Location
{
    std::string name;
    int32_t kind;
    std::string location;
    int64_t flags;
};
struct FileType
{
    std::string name, description, extension;
};
struct SoundPack
{
    std::string id, name, vendor, description, homepage, image;
    int64_t flags, released;
};
// A provider as sent: header strings, then int32-counted lists of locations, file types and sound
// packs, in that order.
struct Provider
{
    std::string id, name, vendor;
    std::vector<Location> locations;
    std::vector<FileType> fileTypes;
    std::vector<SoundPack> packs;
};

// Each element starts with its tag byte (40 provider, 42 location, 41 file type, 43 sound pack); a
// wrong tag is recorded as a failure but reading continues, so later failures may only be the
// result of the offset.
Provider readProvider(const Connection& in)
{
    Provider p;
    EXPECT_EQ(40, in.byte());
    p.id = in.string();
    p.name = in.string();
    p.vendor = in.string();
    for (int32_t n = in.int32(); n > 0; --n) {
        EXPECT_EQ(42, in.byte());
        Location l;
        l.name = in.string();
        l.kind = in.int32();
        l.location = in.string();
        l.flags = in.int64();
        p.locations.push_back(l);
    }
    for (int32_t n = in.int32(); n > 0; --n) {
        EXPECT_EQ(41, in.byte());
        FileType f;
        f.name = in.string();
        f.description = in.string();
        f.extension = in.string();
        p.fileTypes.push_back(f);
    }
    for (int32_t n = in.int32(); n > 0; --n) {
        EXPECT_EQ(43, in.byte());
        SoundPack s;
        s.id = in.string();
        s.name = in.string();
        s.vendor = in.string();
        s.description = in.string();
        s.homepage = in.string();
        s.image = in.string();
        s.flags = in.int64();
        s.released = in.int64();
        p.packs.push_back(s);
    }
    return p;
}

// The providers that the test plug-in's factory keeps, for a preset root.
void expectTestProviders(const std::vector<Provider>& providers, const std::string& root)
{
    // The providers are checked in the order the program sends them; the first location's path is
    // the preset root set through the environment, which is why root is a parameter.
    ASSERT_EQ(2u, providers.size());
    const Provider& main = providers[0];
    EXPECT_EQ(zelvor::testplugin::kPresetProviderId, main.id);
    EXPECT_EQ("Test Presets", main.name);
    EXPECT_EQ("Zelvor Test", main.vendor);
    ASSERT_EQ(2u, main.locations.size());
    EXPECT_EQ("Test presets", main.locations[0].name);
    EXPECT_EQ(0, main.locations[0].kind);
    EXPECT_EQ(root, main.locations[0].location);
    EXPECT_EQ(1, main.locations[0].flags);
    EXPECT_EQ("Built-in", main.locations[1].name);
    EXPECT_EQ(1, main.locations[1].kind);
    EXPECT_EQ("", main.locations[1].location);
    EXPECT_EQ(0, main.locations[1].flags);
    ASSERT_EQ(2u, main.fileTypes.size());
    EXPECT_EQ("Test preset", main.fileTypes[0].name);
    EXPECT_EQ("One preset of the test plug-in", main.fileTypes[0].description);
    EXPECT_EQ("ztp", main.fileTypes[0].extension);
    EXPECT_EQ("ztb", main.fileTypes[1].extension);
    ASSERT_EQ(1u, main.packs.size());
    const SoundPack& pack = main.packs[0];
    EXPECT_EQ("com.zelvor.test.pack", pack.id);
    EXPECT_EQ("Test Pack", pack.name);
    EXPECT_EQ("Zelvor Test", pack.vendor);
    EXPECT_EQ("Sounds of the test plug-in", pack.description);
    EXPECT_EQ("https://example.invalid/pack", pack.homepage);
    EXPECT_EQ("/nonexistent/pack.png", pack.image);
    // Bit 31 of the CLAP flags is not sign-extended.
    EXPECT_EQ(int64_t{0x80000001}, pack.flags);
    EXPECT_EQ(1700000000, pack.released);

    const Provider& odd = providers[1];
    EXPECT_EQ(zelvor::testplugin::kOddProviderId, odd.id);
    ASSERT_EQ(1u, odd.fileTypes.size());
    EXPECT_EQ("", odd.fileTypes[0].description);  // null in the declaration
    EXPECT_EQ("FXP", odd.fileTypes[0].extension);
    ASSERT_EQ(1u, odd.locations.size());
    EXPECT_EQ("", odd.locations[0].name);  // not UTF-8 in the declaration
    // The second provider's one location sits below the same root.
    EXPECT_EQ(root + "/odd", odd.locations[0].location);
    EXPECT_EQ(2, odd.locations[0].flags);
}

struct ConverterDescriptor
{
    std::string name, description, vendor, srcAbi, srcId, dstAbi, dstId;
};

// Reads an int32 count, then an id and seven strings for each converter. emplace refuses a
// repeated id and the expectation fails on it, so the program has to send each id only once.
std::map<std::string, ConverterDescriptor> readConverters(const Connection& in)
{
    std::map<std::string, ConverterDescriptor> converters;
    for (int32_t n = in.int32(); n > 0; --n) {
        const std::string id = in.string();
        ConverterDescriptor d;
        d.name = in.string();
        d.description = in.string();
        d.vendor = in.string();
        d.srcAbi = in.string();
        d.srcId = in.string();
        d.dstAbi = in.string();
        d.dstId = in.string();
        EXPECT_TRUE(converters.emplace(id, d).second) << id;
    }
    return converters;
}

// Command 1: the format byte, then the module path as a string.
Wire readCommand(int format, const std::string& path)
{
    return Wire().byte(1).byte(format).string(path);
}

}  // namespace

TEST(MetadataService, HandshakeAcceptedThenQuitEndsWithZero)
{
    Session session;
    EXPECT_EQ(kHandshakeValue, session.handshake.value);
    EXPECT_EQ(3, session.handshake.kind);
    EXPECT_EQ(7, session.handshake.serviceId);
    EXPECT_EQ(42, session.id);
    // Command 4 quits; the program closes its end before it exits.
    session.service.send(Wire().byte(4));
    EXPECT_TRUE(session.service.closedByPeer());
    const auto& result = session.program.finish();
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "PluginHost: Metadata connection established\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "PluginHost: Finished processing metadata commands\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "PluginHost: Metadata main thread shutdown\n")) << result.out;
}

TEST(MetadataService, RefusedOrGarbledHandshakeEndsWithOne)
{
    struct Case
    {
        int answer;
        std::string reason;
        std::string logged;
    };
    // A refusal logs the service's reason; 7 is no valid answer, and the program reports it as an
    // unexpected response; both end before the connection counts as established.
    for (const Case& c : {Case{1, "Too many hosts", "Could not connect to metadata service: Too many hosts\n"},
                          Case{7, "", "Could not connect to metadata service: Unexpected response from server\n"}}) {
        Session session({}, c.answer, c.reason);
        const auto& result = session.program.finish();
        EXPECT_EQ(1, result.exitCode) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "error] PluginHost: " + c.logged)) << result.out;
        EXPECT_FALSE(contains(result.out, "Metadata connection established")) << result.out;
    }
}

// One row per module: the listing flag, the record count and chosen records field by field.
TEST(MetadataService, ReadsTheMetadataOfEachFormatFieldByField)
{
    zelvor_test::TemporaryFolder folder;
    struct Expected
    {
        size_t index;
        Metadata record;
    };
    struct Row
    {
        int format;
        std::string path;
        bool listed;
        // 0 skips the count check; at least one record is still required either way.
        size_t recordCount;
        // Index into the received records paired with the full expected record.
        std::vector<Expected> records;
        // CLAP: the libraries follow the list.
        bool presetDiscovery;
        bool stateConverters;
    };
    const std::string vst2Vendor = zelvor::testvst2::kVendor;
    const std::string vst2Version = std::to_string(zelvor::testvst2::kVendorVersion);
    // Decimal text of the int32 id; the shell's "Negative" entry expects "-123456", so ids keep
    // their sign.
    const auto vst2Id = [](int32_t id) { return std::to_string(id); };
    // One session serves all rows in this order, so a reply left half-read would misalign every
    // later row.
    const std::vector<Row> rows = {
        {kClap, kTestPlugin, true, 0,
         {{0, {"Zelvor Test", "Test Gain", "com.zelvor.test.gain", "1.0.0", "", {0}, {"audio-effect", "stereo"}}}},
         true, true},
        {kClap, "/usr/lib/clap/ZamComp.clap", true, 1,
         {{0, {"Damien Zammit", "ZamComp", "com.zamaudio.ZamComp", "", "", {0}, {"audio-effect", "compressor", "mono"}}}},
         false, false},
        // Every audio class in factory order; the controller class is not one.
        {kVst3, kVst3Bundle, true, vst3_test_plugin::kAudioClassCount,
         {{0, {"Zelvor Tests", "Zelvor Test Gain", vst3_test_plugin::kGainId, "1.2.3", "Dynamics", {0}, {}}},
          {1, {"Zelvor Tests", "Zelvor Test Separate", vst3_test_plugin::kSeparateId, "1.2.3", "Fx", {0}, {}}}},
         false, false},
        {kVst3, "/usr/lib/vst3/ZamComp.vst3", true, 1,
         {{0, {"Damien Zammit", "ZamComp", kZamCompVst3Id, "4.1.0", "Dynamics / Mono", {0}, {}}}},
         false, false},
        // A plain module is one plug-in and does not list itself; the vendor version in decimal.
        {kVst2, kVst2Plugin, false, 1,
         {{0, {vst2Vendor, "Test Gain", vst2Id(zelvor::testvst2::kGainId), vst2Version, "Effect", {0}, {}, 2, 2, true}}},
         false, false},
        {kVst2, kVst2Shell, true, 4,
         {{0, {vst2Vendor, "Test Gain", vst2Id(zelvor::testvst2::kGainId), vst2Version, "Effect", {0}, {}, 2, 2, true}},
          {2, {vst2Vendor, "Test Synth", vst2Id(zelvor::testvst2::kSynthId), vst2Version, "Synth", {1}, {}, 0, 2, false}},
          {3, {vst2Vendor, "Negative", "-123456", vst2Version, "Effect", {0}, {}, 2, 2, true}}},
         false, false},
        {kVst2, "/usr/lib/vst/ZamComp-vst.so", false, 1,
         {{0, {"Damien Zammit", "ZamComp", kZamCompVst2Id, "262400", "Effect", {0}, {}, 2, 1, true}}},
         false, false},
    };
    // The preset root variable makes the test plug-in's first location the temporary folder that
    // expectTestProviders checks.
    Session session({std::string(zelvor::testplugin::kPresetRootVariable) + "=" + folder.path()});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        session.service.send(readCommand(row.format, row.path));
        // 0 is the success byte that comes before the list.
        ASSERT_EQ(0, session.service.byte());
        const PluginList list = readPluginList(session.service, row.format);
        EXPECT_EQ(row.listed, list.listed);
        // Fatal here because records are indexed by the expected rows below.
        ASSERT_FALSE(list.records.empty());
        if (row.recordCount != 0) {
            EXPECT_EQ(row.recordCount, list.records.size());
        }
        EXPECT_TRUE(list.errors.empty());
        for (const Expected& expected : row.records) {
            SCOPED_TRACE(expected.index);
            ASSERT_LT(expected.index, list.records.size());
            const Metadata& want = expected.record;
            const Metadata& m = list.records[expected.index];
            EXPECT_EQ(want.vendor, m.vendor);
            EXPECT_EQ(want.name, m.name);
            EXPECT_EQ(want.id, m.id);
            EXPECT_EQ(want.version, m.version);
            EXPECT_EQ(want.category, m.category);
            EXPECT_EQ(want.kinds, m.kinds);
            EXPECT_EQ(want.features, m.features);
            EXPECT_EQ(want.inputs, m.inputs);
            EXPECT_EQ(want.outputs, m.outputs);
            EXPECT_EQ(want.scaling, m.scaling);
        }
        // Only CLAP replies have a library section: a preset-discovery flag with providers after
        // it, then a converter flag with converters after it.
        if (row.format == kClap) {
            EXPECT_EQ(row.presetDiscovery, session.service.boolean());
            if (row.presetDiscovery) {
                std::vector<Provider> providers;
                for (int32_t n = session.service.int32(); n > 0; --n)
                    providers.push_back(readProvider(session.service));
                expectTestProviders(providers, folder.path());
            }
            EXPECT_EQ(row.stateConverters, session.service.boolean());
            if (row.stateConverters) {
                const auto converters = readConverters(session.service);
                // Six distinct ids, though the test plug-in declares two converters with the clap
                // converter's id.
                ASSERT_EQ(6u, converters.size());
                const ConverterDescriptor& clap = converters.at(zelvor::testplugin::kClapConverterId);
                EXPECT_EQ("Old gain to gain", clap.name);  // the first of the two with this id
                EXPECT_EQ("Converter of the test plug-in", clap.description);
                EXPECT_EQ("Zelvor Test", clap.vendor);
                EXPECT_EQ("clap", clap.srcAbi);
                EXPECT_EQ(zelvor::testplugin::kOldGainId, clap.srcId);
                EXPECT_EQ("clap", clap.dstAbi);
                EXPECT_EQ(zelvor::testplugin::kGainId, clap.dstId);
                EXPECT_EQ("vst2", converters.at(zelvor::testplugin::kToVst2ConverterId).dstAbi);
                EXPECT_EQ("1234", converters.at(zelvor::testplugin::kToVst2ConverterId).dstId);
                EXPECT_EQ("au", converters.at(zelvor::testplugin::kOddAbiConverterId).srcAbi);
                EXPECT_EQ("vst3", converters.at(zelvor::testplugin::kToVst3ConverterId).dstAbi);
                // The registry form is written as the class id's 32 digits.
                EXPECT_EQ("5A454C564F52565354334741494E0001",
                          converters.at(zelvor::testplugin::kToVst3ConverterId).dstId);
            }
        } else {
            // VST 2 and VST 3 replies end with one false flag.
            EXPECT_FALSE(session.service.boolean());
        }
    }
    session.service.send(Wire().byte(4));
    const auto& result = session.program.finish();
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    // The log names the reader used for each format and the CLAP libraries it detected.
    EXPECT_TRUE(contains(result.out, "info] PluginHost: Reading CLAP plugin metadata for " + kTestPlugin + "\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "info] Detected Preset Discovery support in " + kTestPlugin + "\n"));
    EXPECT_TRUE(contains(result.out, "info] Detected CLAP Plugin Converter support in " + kTestPlugin + "\n"));
    EXPECT_TRUE(contains(result.out, "info] PluginHost: Reading VST 3 plugin metadata for " + kVst3Bundle + "\n"));
    EXPECT_TRUE(contains(result.out, "info] PluginHost: Reading VST 2.4 plugin metadata for " + kVst2Shell + "\n"));
}

TEST(MetadataService, AModuleWithoutLibrariesEndsItsReplyWithTwoFalseFlags)
{
    // With the factories turned off, the CLAP reply ends with both library flags false and nothing
    // after them.
    Session session({std::string(zelvor::testplugin::kNoFactoriesVariable) + "=1"});
    session.service.send(readCommand(2, kTestPlugin));
    ASSERT_EQ(0, session.service.byte());
    readPluginList(session.service);
    EXPECT_FALSE(session.service.boolean());
    EXPECT_FALSE(session.service.boolean());
    session.service.send(Wire().byte(4));
    EXPECT_TRUE(session.service.closedByPeer());
    EXPECT_EQ(0, session.program.finish().exitCode);
}

TEST(MetadataService, FilesThatCannotBeReadGetTheFailureReplyWithTheirCode)
{
    zelvor_test::TemporaryFolder folder;
    const std::string text = folder / "Text.clap";
    zelvor_test::TemporaryFolder::writeFile(text, "not a module");
    const std::string windows = folder / "Windows.clap";
    // A file that starts with "MZ", padded with zeros, is read as a binary for another machine and
    // gets code 2.
    zelvor_test::TemporaryFolder::writeFile(windows, std::string("MZ") + std::string(510, '\0'));
    const std::string foreignBundle = folder / "Foreign.vst3";
    // Each bundle level is made in turn, so only code under the aarch64-linux folder exists.
    for (const std::string& level : {foreignBundle, foreignBundle + "/Contents", foreignBundle + "/Contents/aarch64-linux"})
        ::mkdir(level.c_str(), 0700);
    zelvor_test::TemporaryFolder::writeFile(foreignBundle + "/Contents/aarch64-linux/Foreign.so", "not for this machine");
    struct Case
    {
        int format;
        std::string path;
        int32_t code;
        std::string messageStart;
    };
    // Code 0 covers files that cannot be loaded or read, 1 a module without a plug-in entry, 2 the
    // wrong architecture; messages are checked by their start only.
    const std::vector<Case> cases = {
        {2, folder / "Missing.clap", 0, "CLAP plug-in " + folder / "Missing.clap" + " could not be loaded because a library it depends on is missing."},
        {2, text, 0, "getImageFileMachineForBinary for CLAP plug-in " + text + " failed."},
        // A real module that is no plug-in: loads, but has no clap_entry.
        {2, "/lib/x86_64-linux-gnu/libm.so.6", 1, "Not a plug-in file"},
        {2, windows, 2, "Wrong architecture"},
        // A bundle with code for another platform only.
        {1, foreignBundle, 2, "Wrong architecture"},
        // A library beside the VST 2 plug-ins without their entry.
        {0, kVst2Helper, 1, "Not a plug-in file"},
        {1, kVst2Helper, 1, "Not a plug-in file"},
    };
    Session session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        session.service.send(readCommand(c.format, c.path));
        ASSERT_EQ(1, session.service.byte());
        EXPECT_EQ(c.code, session.service.int32());
        const std::string message = session.service.string();
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(0u, message.rfind(c.messageStart, 0)) << message;
    }
    // Nothing more was sent after the failure replies: the unknown command is answered by the
    // end of the connection.
    session.service.send(Wire().byte(9));
    EXPECT_TRUE(session.service.closedByPeer());
    const auto& result = session.program.finish();
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    // Failure replies leave the session open: the program still exits with 0.
    EXPECT_TRUE(contains(result.out, "error] Not a plug-in file\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "error] PluginHost: Unrecognized command 9\n")) << result.out;
}

TEST(MetadataService, UnreadableCommandsEndTheProcessWithOne)
{
    struct Case
    {
        const char* name;
        Wire command;
        std::string logged;
    };
    // Each case sends a command the program cannot parse and then closes; a reader error ends the
    // process with 1, unlike the failure replies, which keep the session going.
    const std::vector<Case> cases = {
        {"format above 2", readCommand(3, kTestPlugin), "reader error: Unknown plugin API type: 3\n"},
        {"String count beyond the bound", Wire().byte(1).byte(2).int32(0x7FFFFFF0),
         "reader error: String of 2147483632 units is longer than 32768\n"},
        {"connection closed", Wire(), "reader error: \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.service.send(c.command);
        session.service.close();
        const auto& result = session.program.finish();
        EXPECT_EQ(1, result.exitCode) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "error] Plugin host metadata command reader error: ")) << result.out;
        EXPECT_TRUE(contains(result.out, c.logged)) << result.out;
    }
}

TEST(MetadataService, ServiceGoneInTheMiddleOfACommandEndsWithOne)
{
    // Each command is complete, but the service closes before reading the reply, and the program
    // finds it gone while answering and ends with 1.
    for (const Wire& command : {readCommand(2, "/usr/lib/clap/ZamComp.clap"), Wire().byte(2).string(kTestPlugin)}) {
        Session session;
        session.service.send(command);
        session.service.close();
        const auto& result = session.program.finish();
        EXPECT_EQ(1, result.exitCode) << result.out << result.err;
    }
}

TEST(MetadataService, CommandOneFollowedAtOnceByQuitStillSendsTheWholeReply)
{
    Session session;
    // Command 1 and quit arrive in a single send; the program still sends the whole reply before
    // it handles the quit.
    session.service.send(Wire().raw(readCommand(2, "/usr/lib/clap/ZamComp.clap").bytes()).byte(4));
    ASSERT_EQ(0, session.service.byte());
    EXPECT_EQ(1u, readPluginList(session.service).records.size());
    // ZamComp's CLAP module offers neither library, so both flags are false.
    EXPECT_FALSE(session.service.boolean());
    EXPECT_FALSE(session.service.boolean());
    EXPECT_TRUE(session.service.closedByPeer());
    EXPECT_EQ(0, session.program.finish().exitCode);
}

TEST(MetadataService, ListsProvidersAndIndexesLocationsFromOneCachedLibrary)
{
    zelvor_test::TemporaryFolder folder;
    const std::string preset = folder / "Warm.ztp";
    // Each line shows up as one record in the index reply checked below; the \xFF and \xFE bytes
    // make the creator and error texts invalid UTF-8.
    zelvor_test::TemporaryFolder::writeFile(preset,
                                            "begin\tWarm\n"
                                            "plugin\tclap\tcom.zelvor.test.gain\n"
                                            "plugin\tVST3\t{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\n"
                                            "feature\tpad\n"
                                            "creator\tbad \xFF byte\n"
                                            "flags\t2147483648\n"
                                            "timestamps\t1\t18446744073709551615\n"
                                            "error\t5\tbroken \xFE text\n"
                                            "extra\tkey\tvalue\n"
                                            "begin\tCold\tcold-key\n");
    Session session({std::string(zelvor::testplugin::kPresetRootVariable) + "=" + folder.path()});

    // Command 2 takes the library path and answers with the int32-counted providers.
    session.service.send(Wire().byte(2).string(kTestPlugin));
    ASSERT_EQ(0, session.service.byte());
    std::vector<Provider> providers;
    for (int32_t n = session.service.int32(); n > 0; --n)
        providers.push_back(readProvider(session.service));
    expectTestProviders(providers, folder.path());

    // Command 3 takes the location to index, the library path and the provider id.
    session.service.send(Wire().byte(3).string(preset).string(kTestPlugin).string(zelvor::testplugin::kPresetProviderId));
    ASSERT_EQ(0, session.service.byte());
    const std::string logText = "Invalid UTF-8 string for argument creator: Invalid UTF8 encoding, " + preset;
    // 44 opens a preset with its name and load key; 3 ends the records of the reply.
    EXPECT_EQ(44, session.service.byte());
    EXPECT_EQ("Warm", session.service.string());
    EXPECT_EQ("", session.service.string());  // no load key
    EXPECT_EQ(46, session.service.byte());
    EXPECT_EQ("clap", session.service.string());
    EXPECT_EQ(zelvor::testplugin::kGainId, session.service.string());
    EXPECT_EQ(46, session.service.byte());
    EXPECT_EQ("VST3", session.service.string());  // as received
    // The VST3 id from the file loses its braces and hyphens and is sent as 32 uppercase hex
    // digits.
    EXPECT_EQ("0A1B2C3D4E5F60718293A4B5C6D7E8F9", session.service.string());
    EXPECT_EQ(52, session.service.byte());
    EXPECT_EQ("pad", session.service.string());
    // The creator with invalid UTF-8 gives a 49 record carrying the same text that the program
    // logs.
    EXPECT_EQ(49, session.service.byte());
    EXPECT_EQ(logText, session.service.string());
    EXPECT_EQ(48, session.service.byte());
    // Read raw to check the exact bytes: 2147483648 is 0x80000000, above the int32 maximum, and
    // arrives high byte first.
    EXPECT_EQ(std::string("\x80\0\0\0", 4), session.service.read(4));
    EXPECT_EQ(51, session.service.byte());
    EXPECT_EQ(1, session.service.int64());
    // 18446744073709551615 is 2 to the 64th minus 1, so its bits read back as int64 -1.
    EXPECT_EQ(-1, session.service.int64());
    // The error line's record holds only its message string, with no code after the tag.
    EXPECT_EQ(1, session.service.byte());
    EXPECT_EQ("", session.service.string());  // the message was not UTF-8
    EXPECT_EQ(53, session.service.byte());
    EXPECT_EQ("key", session.service.string());
    EXPECT_EQ("value", session.service.string());
    EXPECT_EQ(44, session.service.byte());
    EXPECT_EQ("Cold", session.service.string());
    EXPECT_EQ("cold-key", session.service.string());
    EXPECT_EQ(3, session.service.byte());

    // A location that does not exist: the provider's error record, then the end.
    session.service.send(Wire().byte(3).string(folder / "Missing.ztp").string(kTestPlugin).string(zelvor::testplugin::kPresetProviderId));
    // A missing location still gets the success byte; the failure comes as a 1 record inside the
    // list.
    EXPECT_EQ(0, session.service.byte());
    EXPECT_EQ(1, session.service.byte());
    EXPECT_EQ("Could not open " + folder / "Missing.ztp", session.service.string());
    EXPECT_EQ(3, session.service.byte());

    // Provider ids are compared exactly.
    session.service.send(Wire().byte(3).string(preset).string(kTestPlugin).string("COM.zelvor.test.presets"));
    // An unknown provider id gets a failure reply with code 0 and a message naming the id and the
    // library.
    EXPECT_EQ(1, session.service.byte());
    EXPECT_EQ(0, session.service.int32());
    EXPECT_EQ("No preset provider found with id COM.zelvor.test.presets in " + kTestPlugin, session.service.string());

    session.service.send(Wire().byte(2).string(folder / "Missing.clap"));
    EXPECT_EQ(1, session.service.byte());
    EXPECT_EQ(0, session.service.int32());
    // The failure message for a missing library ends with the CLAP loader's own text, so only its
    // start is checked.
    EXPECT_EQ(0u, session.service.string().rfind("Could not open Preset Discovery library " + folder / "Missing.clap" + ": CLAP plug-in ", 0));

    session.service.send(Wire().byte(4));
    const auto& result = session.program.finish();
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "error] " + logText + "\n")) << result.out;
    // The library was made once for the two commands: its refused providers were logged once.
    const std::string discarded = "Discard PresetDiscovery provider because it has invalid UTF-8 in its "
                                  "descriptor. What we got so far, id: com.zelvor.test.presets-null-vendor, "
                                  "name: Null Vendor, vendor: \n";
    // Find the first copy, then search after it to prove there is no second.
    const size_t first = result.out.find(discarded);
    ASSERT_NE(std::string::npos, first) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find(discarded, first + 1)) << result.out;
}

TEST(MetadataService, ALibraryWithoutPresetDiscoveryIsRefusedAndNotCached)
{
    Session session({std::string(zelvor::testplugin::kNoFactoriesVariable) + "=1"});
    // Both rounds must give the same refusal; the second one shows that nothing usable was kept
    // from the first.
    for (int round = 0; round < 2; ++round) {
        session.service.send(Wire().byte(2).string(kTestPlugin));
        EXPECT_EQ(1, session.service.byte());
        EXPECT_EQ(0, session.service.int32());
        EXPECT_EQ("Could not open Preset Discovery library " + kTestPlugin +
                      ": the module has no preset discovery factory",
                  session.service.string());
    }
    session.service.send(Wire().byte(4));
    EXPECT_EQ(0, session.program.finish().exitCode);
}
