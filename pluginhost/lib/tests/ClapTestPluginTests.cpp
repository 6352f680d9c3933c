// The project's CLAP test plug-in, driven through our CLAP declarations: its gain, parameters,
// texts, state format (also fed with hostile bytes), its requests and misbehaviour on demand.
// Misbehaviour that ends the process (crash, abort, hang) runs in a child process.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <elf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clap/abi/All.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "support/ChildMode.h"
#include "support/ClapTestAudioBlock.h"
#include "support/ClapTestEvents.h"
#include "support/ClapTestHost.h"
#include "support/ClapTestModule.h"

// The process environment, handed unchanged to the child spawned by posix_spawn in the hang test.
extern char** environ;

namespace zelvor_test {
namespace {

using namespace zelvor::testplugin;

// Frames per block: the maximum block size passed to activate, the length of every block the tests
// process, and the block length in the child mode.
constexpr uint32_t kFrames = 256;

// Amplitude factor from decibels, 10^(dB/20): 6 dB gives about 1.995, -24 dB about 0.0631, and 24
// dB about 15.85.
double decibelsToFactor(double decibels) { return std::pow(10.0, decibels / 20.0); }

// A byte stream over memory for state save and load; reads and writes at most `chunk` bytes
// per call, and fails (-1) once `failAfter` calls have been served.
struct MemoryStreams {
    // Shared by both streams: out appends here and in reads from here, so one object can take a
    // saved state and hand it straight back to load.
    std::vector<uint8_t> bytes;
    // Read cursor into bytes; writes always append at the end and never move it.
    size_t readPosition = 0;
    // Per-call byte limit; the default UINT64_MAX leaves only the requested size and, for reads,
    // the remaining bytes as limits.
    uint64_t chunk = UINT64_MAX;
    // -1 disables failure; with n >= 0 the first n calls succeed and every later one returns -1,
    // so 0 fails from the first call and 1 lets exactly one call through.
    int failAfter = -1;
    // Counts read and write calls together, but only while failAfter >= 0, because the increment
    // sits behind that check in the &&.
    int calls = 0;
    // The stream's ctx is this object, so each test uses a MemoryStreams where it was declared and
    // passes the address of its member stream.
    clap_istream in{this, [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
                        auto& self = *static_cast<MemoryStreams*>(s->ctx);
                        if (self.failAfter >= 0 && self.calls++ >= self.failAfter) return -1;
                        // Takes the smallest of request, chunk and remaining bytes. Example: 10
                        // bytes, position 8, chunk 3, request 4 gives 2; at the end it gives 0,
                        // which the reader sees as end of stream.
                        uint64_t count = std::min({size, self.chunk, uint64_t(self.bytes.size() - self.readPosition)});
                        if (count > 0) std::memcpy(buffer, self.bytes.data() + self.readPosition, count);
                        self.readPosition += count;
                        return int64_t(count);
                    }};
    // Takes at most chunk bytes and reports that count, so a plug-in writing 12 bytes with chunk 5
    // must call again twice (5, 5, 2) to get everything written.
    clap_ostream out{this, [](const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t {
                         auto& self = *static_cast<MemoryStreams*>(s->ctx);
                         if (self.failAfter >= 0 && self.calls++ >= self.failAfter) return -1;
                         uint64_t count = std::min(size, self.chunk);
                         auto* data = static_cast<const uint8_t*>(buffer);
                         self.bytes.insert(self.bytes.end(), data, data + count);
                         return int64_t(count);
                     }};
};

// Builds the state layout the gain plug-in is expected to produce: 4 magic bytes, version and
// count as little-endian 32-bit values, then per entry a 32-bit id and the 8 bytes of the double.
// The count is given apart from entries so a header can claim more records than follow. Example:
// one entry gives 4 + 4 + 4 + 12 = 24 bytes.
std::vector<uint8_t> stateBytes(const char* magic, uint32_t version, uint32_t count,
                                const std::vector<std::pair<uint32_t, double>>& entries) {
    // Exactly four characters of magic are copied and no terminator.
    std::vector<uint8_t> bytes(magic, magic + 4);
    // Emits the low byte first by shifting, so the output is little-endian on any host.
    auto put = [&bytes](uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    };
    put(version, 4);
    put(count, 4);
    for (const auto& [id, value] : entries) {
        uint64_t bits = 0;
        // Copies the double's bit pattern into an integer so put can write it byte by byte; a NaN
        // keeps its bits this way.
        std::memcpy(&bits, &value, 8);
        put(id, 4);
        put(bits, 8);
    }
    return bytes;
}

// Names of the symbols a shared object defines for other modules (its .dynsym entries that are
// defined, global or weak). Every offset read from the file is checked against its size.
std::set<std::string> exportedSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file; a missing or unreadable file gives no bytes and so an empty set.
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Checks offset first and then compares size with what remains, so offset + size is never
    // computed and cannot overflow.
    auto fits = [&bytes](uint64_t offset, uint64_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
    std::set<std::string> names;
    Elf64_Ehdr header;
    if (!fits(0, sizeof header)) return names;
    std::memcpy(&header, bytes.data(), sizeof header);
    // Only 64-bit ELF files are parsed; any other file gives an empty set.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
    // Copies section header number index; the index is checked against e_shnum and the header must
    // lie wholly inside the file.
    auto section = [&](uint32_t index, Elf64_Shdr& out) {
        uint64_t offset = header.e_shoff + uint64_t(index) * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || !fits(offset, sizeof out)) return false;
        std::memcpy(&out, bytes.data() + offset, sizeof out);
        return true;
    };
    // Walks every section looking for SHT_DYNSYM tables; sh_link of such a table names its string
    // table, which must also be a valid section.
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols, strings;
        if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, strings)) continue;
        if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(strings.sh_offset, strings.sh_size)) continue;
        // Steps through whole symbol entries only; trailing bytes shorter than one entry are
        // ignored.
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + at, sizeof symbol);
            int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports and local ones are not visible to other modules, so
            // both are skipped.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (symbol.st_name >= strings.sh_size) continue;
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            // strnlen is bounded by the rest of the string table, so a name lacking its terminator
            // stops at the table's end instead of reading past it.
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
    }
    return names;
}

// Any extra exported name, weak ones included, makes the set differ from the single clap_entry.
TEST(ClapTestPluginModuleTest, ExportsNothingButClapEntry) {
    EXPECT_EQ(exportedSymbols(ZELVOR_TEST_CLAP_PLUGIN_PATH), std::set<std::string>{"clap_entry"});
}

// Loads the test plug-in module once per test, offers a default host, and keeps every created
// plug-in so TearDown can destroy it.
class ClapTestPluginTest : public ::testing::Test {
protected:
    // Runs before members are destroyed, so every plug-in is destroyed while module_ is still
    // loaded; this includes plug-ins whose init failed.
    void TearDown() override {
        for (const clap_plugin* plugin : plugins_) plugin->destroy(plugin);
    }

    // Creates and initialises one plug-in of the module; destroyed at the end of the test.
    const clap_plugin* make(const char* id, ClapTestHost& owner) {
        // A null return from create_plugin is passed on and not recorded; a plug-in that is
        // created is recorded and bound to the host that created it via setPlugin.
        const clap_plugin_factory* factory = module_.factory();
        const clap_plugin* plugin = factory->create_plugin(factory, owner.host(), id);
        if (plugin == nullptr) return nullptr;
        plugins_.push_back(plugin);
        owner.setPlugin(plugin);
        return plugin;
    }
    // Uses the fixture's host_ and only initialises; activation is left to each test.
    const clap_plugin* makeGain() {
        const clap_plugin* plugin = make(kGainId, host_);
        EXPECT_TRUE(plugin->init(plugin));
        return plugin;
    }

    // Casts whatever get_extension returns, including nullptr for an extension the plug-in lacks.
    template <typename Extension>
    static const Extension* extension(const clap_plugin* plugin, const char* id) {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }
    static double valueOf(const clap_plugin* plugin, clap_id id) {
        // The -1000 starting value lies outside every parameter range, so a failed get_value is
        // also visible in the returned value.
        double value = -1000;
        EXPECT_TRUE(extension<clap_plugin_params>(plugin, CLAP_EXT_PARAMS)->get_value(plugin, id, &value));
        return value;
    }
    // Runs one block of kFrames stereo frames with the given input events.
    const clap_process* runBlock(const clap_plugin* plugin, ClapTestAudioBlock& block, ClapTestInputEvents& in,
                                 ClapTestOutputEvents& out) {
        // The block's process structure is built from the two event lists; any result other than
        // CONTINUE is reported but the test goes on.
        const clap_process* process = block.process(in.list(), out.list());
        EXPECT_EQ(plugin->process(plugin, process), CLAP_PROCESS_CONTINUE);
        return process;
    }
    void runAction(const clap_plugin* plugin, int action, ClapTestOutputEvents& out) {
        // Each action runs in a fresh stereo block, with the action sent as a parameter value at
        // time 0.
        ClapTestAudioBlock block(kFrames, {2}, {2});
        ClapTestInputEvents in;
        in.addParamValue(0, kParamAction, action);
        runBlock(plugin, block, in, out);
    }

    // Declared first so it is constructed before, and destroyed after, the host and the plug-in
    // list.
    ClapTestModule module_{ZELVOR_TEST_CLAP_PLUGIN_PATH};
    ClapTestHost host_;
    std::vector<const clap_plugin*> plugins_;
};

TEST_F(ClapTestPluginTest, FactoryListsEveryVariantInOrder) {
    const clap_plugin_factory* factory = module_.factory();
    ASSERT_NE(factory, nullptr);
    // The order here must match the factory's index order exactly, since the loop below compares
    // by position.
    const char* expected[] = {kGainId,          kOldVersionId, kInitFailsId, kActivateFailsId,
                              kCallsHostInCreateId, kNoStateId,    kGarbageId,
                              kInfoId,          kInfoPartialId, kInfoThrowingId, kMeteringId, kHostUndoId,
                              kEditorId,        kEditorNoTitleId, kEditorFloatingOnlyId, kEditorNoPreferenceId,
                              kEditorTooNarrowId, kEditorTooTallId, kEditorFixedSizeId, kEditorToolkitId, kEditorXEmbedId,
                              kEditorXEmbedNotifiedId, kEditorServedId, kEditorBlockingSocketId,
                              kRescanValuesInGetValueId, kRescanAllInGetValueId,
                              kHostProbeId,     kLabId,
                              kLabDialectMidiMpeId, kLabDialectMidiId, kLabDialectNoneId, kLabNoNotePortsId,
                              kLabManyPortsId,      kLabVoices84Id};
    ASSERT_EQ(factory->get_plugin_count(factory), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, i);
        EXPECT_STREQ(descriptor->id, expected[i]);
        EXPECT_STREQ(descriptor->vendor, kVendor);
        // Only the descriptor at index 1, kOldVersionId, may carry an incompatible CLAP version.
        EXPECT_EQ(clap_version_is_compatible(descriptor->clap_version), i != 1) << descriptor->id;
    }
    const clap_plugin_descriptor* gain = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(gain->features, nullptr);
    EXPECT_STREQ(gain->features[0], "audio-effect");
    EXPECT_STREQ(gain->features[1], "stereo");
    EXPECT_EQ(gain->features[2], nullptr);
    // Index 6 is kGarbageId, whose descriptor has no features array at all.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 6)->features, nullptr);
    // An unknown id yields nullptr rather than some default plug-in.
    EXPECT_EQ(factory->create_plugin(factory, host_.host(), "com.zelvor.test.unknown"), nullptr);
    // The module also offers preset discovery and state converters (TestPluginFactories.h);
    // other factories it does not know.
    EXPECT_NE(module_.entry().get_factory("clap.preset-discovery-factory/2"), nullptr);
    EXPECT_NE(module_.entry().get_factory("clap.plugin-state-converter-factory/1"), nullptr);
    EXPECT_EQ(module_.entry().get_factory("clap.plugin-invalidation-factory/1"), nullptr);
}

TEST_F(ClapTestPluginTest, GainScalesEveryChannelAsConfigured) {
    struct Case {
        double gain;
        double bypass;
        double factor;
    } cases[] = {
        {0.0, 0.0, 1.0},
        {6.0, 0.0, decibelsToFactor(6.0)},
        {-24.0, 0.0, decibelsToFactor(-24.0)},
        {40.0, 0.0, decibelsToFactor(24.0)},  // clamped to the range
        {12.0, 1.0, 1.0},                     // bypassed
    };
    // Each case gets its own plug-in; all stay alive until TearDown.
    for (const Case& c : cases) {
        const clap_plugin* plugin = makeGain();
        ASSERT_TRUE(plugin->activate(plugin, 48000, 1, kFrames));
        ClapTestAudioBlock block(kFrames, {2}, {2});
        block.fillInputs(0.25f);
        ClapTestInputEvents in;
        ClapTestOutputEvents out;
        in.addParamValue(0, kParamGain, c.gain);
        in.addParamValue(0, kParamBypass, c.bypass);
        runBlock(plugin, block, in, out);
        for (uint32_t channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(block.output(0, channel)[0], 0.25 * c.factor, 1e-5) << c.gain;
            EXPECT_NEAR(block.output(0, channel)[kFrames - 1], 0.25 * c.factor, 1e-5) << c.gain;
        }
        // Parameter changes sent by the host produce no output events.
        EXPECT_EQ(out.size(), 0u);
        plugin->deactivate(plugin);
    }
}

TEST_F(ClapTestPluginTest, ChangesTakeEffectAtTheirSampleAndModulationAdds) {
    const clap_plugin* plugin = makeGain();
    ASSERT_TRUE(plugin->activate(plugin, 48000, 1, kFrames));
    ClapTestAudioBlock block(kFrames, {2}, {2});
    block.fillInputs(1.0f);
    ClapTestInputEvents in;
    ClapTestOutputEvents out;
    // Frames 0 to 99 stay at unity, frames from 100 use -6 dB, and from 200 the +12 modulation
    // adds to give +6 dB, about 1.995.
    in.addParamValue(100, kParamGain, -6.0);
    clap_event_param_mod modulation{};
    // Header fields: size, time 200, core event space 0, type, and no flags.
    modulation.header = {sizeof modulation, 200, 0, CLAP_EVENT_PARAM_MOD, 0};
    modulation.param_id = kParamGain;
    // A note id of -1 makes the modulation apply to all notes rather than one voice.
    modulation.note_id = -1;
    modulation.amount = 12.0;
    in.add(modulation.header);
    runBlock(plugin, block, in, out);
    EXPECT_FLOAT_EQ(block.output(0, 1)[99], 1.0f);
    EXPECT_NEAR(block.output(0, 1)[100], decibelsToFactor(-6.0), 1e-6);
    EXPECT_NEAR(block.output(0, 1)[199], decibelsToFactor(-6.0), 1e-6);
    EXPECT_NEAR(block.output(0, 1)[200], decibelsToFactor(6.0), 1e-5);
    // Modulation only offsets the output; the parameter value itself stays at the last set value.
    EXPECT_DOUBLE_EQ(valueOf(plugin, kParamGain), -6.0);
}

TEST_F(ClapTestPluginTest, MissingInputPortGivesSilenceAndNoteEventsAreEchoed) {
    const clap_plugin* plugin = makeGain();
    ASSERT_TRUE(plugin->activate(plugin, 48000, 1, kFrames));
    // No input port at all: the plug-in must write silence rather than read missing buffers.
    ClapTestAudioBlock block(kFrames, {}, {2});
    ClapTestInputEvents in;
    ClapTestOutputEvents out;
    in.addNote(CLAP_EVENT_NOTE_ON, 3, 1, 60, 0.5);
    in.addParamValue(4, kParamMode, 1);
    clap_event_midi midi{{sizeof(clap_event_midi), 5, 0, CLAP_EVENT_MIDI, 0}, 0, {0xB0, 7, 100}};
    in.add(midi.header);
    in.addNote(CLAP_EVENT_NOTE_OFF, 9, 1, 60, 0.0);
    runBlock(plugin, block, in, out);
    EXPECT_EQ(block.output(0, 0)[0], 0.0f);
    // Of the four input events only the note and MIDI ones are echoed, in their original order;
    // the parameter change at time 4 is not.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.at(0).type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ(out.as<clap_event_note>(0).key, 60);
    EXPECT_EQ(out.at(1).type, CLAP_EVENT_MIDI);
    EXPECT_EQ(out.as<clap_event_midi>(1).data[2], 100);
    EXPECT_EQ(out.at(2).type, CLAP_EVENT_NOTE_OFF);
    EXPECT_EQ(out.at(2).time, 9u);
}

TEST_F(ClapTestPluginTest, ParameterInfoAndPortsDescribeTheGain) {
    const clap_plugin* plugin = makeGain();
    auto* params = extension<clap_plugin_params>(plugin, CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(plugin), kParamCount);
    clap_param_info info{};
    // Index 0 is the gain with a ±24 dB range; index 2 is the stepped bypass parameter.
    ASSERT_TRUE(params->get_info(plugin, 0, &info));
    EXPECT_EQ(info.id, kParamGain);
    EXPECT_STREQ(info.name, "Gain");
    EXPECT_EQ(info.min_value, -24.0);
    EXPECT_EQ(info.max_value, 24.0);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_MODULATABLE);
    ASSERT_TRUE(params->get_info(plugin, 2, &info));
    EXPECT_EQ(info.flags & (CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS), CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS);
    // Index kParamCount is one past the last parameter.
    EXPECT_FALSE(params->get_info(plugin, kParamCount, &info));

    auto* audio = extension<clap_plugin_audio_ports>(plugin, CLAP_EXT_AUDIO_PORTS);
    clap_audio_port_info port{};
    ASSERT_TRUE(audio->get(plugin, 0, false, &port));
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(port.flags, CLAP_AUDIO_PORT_IS_MAIN);
    auto* notes = extension<clap_plugin_note_ports>(plugin, CLAP_EXT_NOTE_PORTS);
    clap_note_port_info notePort{};
    ASSERT_TRUE(notes->get(plugin, 0, true, &notePort));
    EXPECT_EQ(notePort.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_EQ(extension<clap_plugin_latency>(plugin, CLAP_EXT_LATENCY)->get(plugin), 0u);
    // The plain gain variant offers no GUI extension.
    EXPECT_EQ(plugin->get_extension(plugin, "clap.gui"), nullptr);
}

TEST_F(ClapTestPluginTest, ValueTextsConvertBothWays) {
    const clap_plugin* plugin = makeGain();
    auto* params = extension<clap_plugin_params>(plugin, CLAP_EXT_PARAMS);
    struct Case {
        clap_id id;
        double value;
        const char* text;
    } cases[] = {
        {kParamGain, 6.0, "6.00 dB"},   {kParamGain, -24.0, "-24.00 dB"}, {kParamGain, 99.0, "24.00 dB"},
        {kParamMode, 0.0, "Clean"},     {kParamMode, 2.0, "Hot"},         {kParamBypass, 1.0, "On"},
        {kParamAction, 5.0, "5"},
    };
    for (const Case& c : cases) {
        char text[256];
        ASSERT_TRUE(params->value_to_text(plugin, c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        double back = -1;
        ASSERT_TRUE(params->text_to_value(plugin, c.id, c.text, &back));
        // Every text must parse back to the value clamped to ±24; only the gain case 99 → "24.00
        // dB" → 24 is changed by the clamp, and the other ids' values already lie inside it.
        EXPECT_DOUBLE_EQ(back, std::clamp(c.value, -24.0, 24.0));
    }
    char small[8];
    std::memset(small, '#', sizeof small);
    // With room for 4 bytes, "6.00 dB" is cut to "6.0" plus terminator, and byte 4 keeps its '#',
    // so nothing is written past the given size.
    ASSERT_TRUE(params->value_to_text(plugin, kParamGain, 6.0, small, 4));
    EXPECT_STREQ(small, "6.0");
    EXPECT_EQ(small[4], '#');
    EXPECT_FALSE(params->value_to_text(plugin, kParamGain, 6.0, small, 0));
    EXPECT_FALSE(params->value_to_text(plugin, 777, 6.0, small, sizeof small));
    double value = 0;
    EXPECT_FALSE(params->text_to_value(plugin, kParamGain, "loud", &value));
    // "1e400" overflows a double and must be refused rather than turned into infinity.
    EXPECT_FALSE(params->text_to_value(plugin, kParamGain, "1e400", &value));
    EXPECT_FALSE(params->text_to_value(plugin, kParamMode, nullptr, &value));
}

TEST_F(ClapTestPluginTest, StateRoundTripsThroughItsOwnFormat) {
    const clap_plugin* source = makeGain();
    ClapTestInputEvents in;
    ClapTestOutputEvents out;
    in.addParamValue(0, kParamGain, 3.5);
    in.addParamValue(0, kParamMode, 2);
    in.addParamValue(0, kParamBypass, 1);
    // flush applies the parameter values without activation or audio processing.
    extension<clap_plugin_params>(source, CLAP_EXT_PARAMS)->flush(source, in.list(), out.list());

    MemoryStreams streams;
    streams.chunk = 5;  // the host may take fewer bytes per call
    ASSERT_TRUE(extension<clap_plugin_state>(source, CLAP_EXT_STATE)->save(source, &streams.out));
    // Three records of 12 bytes after the 12-byte header: 48 bytes in total, written through
    // 5-byte chunks.
    EXPECT_EQ(streams.bytes, stateBytes("ZTPS", kStateVersion, 3, {{kParamGain, 3.5}, {kParamMode, 2}, {kParamBypass, 1}}));

    const clap_plugin* target = makeGain();
    // The same streams object is read from position 0, so load sees exactly what save wrote.
    ASSERT_TRUE(extension<clap_plugin_state>(target, CLAP_EXT_STATE)->load(target, &streams.in));
    EXPECT_EQ(valueOf(target, kParamGain), 3.5);
    EXPECT_EQ(valueOf(target, kParamMode), 2.0);
    EXPECT_EQ(valueOf(target, kParamBypass), 1.0);

    MemoryStreams failing;
    // The first write call succeeds and every later one returns -1, so save must report the
    // failure.
    failing.failAfter = 1;
    EXPECT_FALSE(extension<clap_plugin_state>(source, CLAP_EXT_STATE)->save(source, &failing.out));
}

TEST_F(ClapTestPluginTest, HostileStateBytesAreRefusedOrBounded) {
    std::vector<uint8_t> truncated = stateBytes("ZTPS", kStateVersion, 2, {{kParamGain, 1.0}, {kParamMode, 1.0}});
    // Cuts 3 of the last record's 8 value bytes, so the header promises two records but only one
    // and a part follow.
    truncated.resize(truncated.size() - 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
        double gainAfter;
    } cases[] = {
        {"empty", {}, false, 0.0},
        {"wrong magic", stateBytes("ZTPX", kStateVersion, 0, {}), false, 0.0},
        {"unknown version", stateBytes("ZTPS", kStateVersion + 1, 0, {}), false, 0.0},
        {"count beyond maximum", stateBytes("ZTPS", kStateVersion, kStateMaxCount + 1, {}), false, 0.0},
        {"count beyond the bytes", stateBytes("ZTPS", kStateVersion, 0xFFFFFFFF, {}), false, 0.0},
        {"truncated record", truncated, false, 0.0},
        {"not a number", stateBytes("ZTPS", kStateVersion, 1, {{kParamGain, std::nan("")}}), false, 0.0},
        {"unknown id skipped", stateBytes("ZTPS", kStateVersion, 1, {{4242, 1.0}}), true, 0.0},
        {"value clamped", stateBytes("ZTPS", kStateVersion, 1, {{kParamGain, 1e9}}), true, 24.0},
        {"read-only counter ignored", stateBytes("ZTPS", kStateVersion, 1, {{kParamPoolTasks, 5}}), true, 0.0},
    };
    for (const Case& c : cases) {
        const clap_plugin* plugin = makeGain();
        MemoryStreams streams;
        streams.bytes = c.bytes;
        // 3-byte reads force the plug-in to loop over partial reads for every field.
        streams.chunk = 3;
        EXPECT_EQ(extension<clap_plugin_state>(plugin, CLAP_EXT_STATE)->load(plugin, &streams.in), c.loads) << c.name;
        EXPECT_EQ(valueOf(plugin, kParamGain), c.gainAfter) << c.name;
        // kParamPoolTasks must never be changed by a load, even by a record naming it.
        EXPECT_EQ(valueOf(plugin, kParamPoolTasks), 0.0) << c.name;
    }
    const clap_plugin* plugin = makeGain();
    MemoryStreams failing;
    failing.bytes = stateBytes("ZTPS", kStateVersion, 0, {});
    // Every read fails from the first call, so even a well-formed header cannot be read.
    failing.failAfter = 0;
    EXPECT_FALSE(extension<clap_plugin_state>(plugin, CLAP_EXT_STATE)->load(plugin, &failing.in));
}

TEST_F(ClapTestPluginTest, RequestActionsReachTheHost) {
    struct Case {
        int action;
        // Pointer to the host counter the action must raise, read through host.*counter.
        std::atomic<int> ClapTestHost::*counter;
    } cases[] = {
        {kActionRequestRestart, &ClapTestHost::restartRequests},
        {kActionRequestProcess, &ClapTestHost::processRequests},
        {kActionRequestCallback, &ClapTestHost::callbackRequests},
        {kActionRequestFlush, &ClapTestHost::flushRequests},
    };
    for (const Case& c : cases) {
        ClapTestHost host;
        const clap_plugin* plugin = make(kGainId, host);
        ASSERT_TRUE(plugin->init(plugin));
        ClapTestOutputEvents out;
        runAction(plugin, c.action, out);
        EXPECT_EQ((host.*c.counter).load(), 1) << c.action;
        // Each action raises exactly one of the four request counters.
        EXPECT_EQ(host.restartRequests + host.processRequests + host.callbackRequests + host.flushRequests, 1);
        // The action parameter falls back to 0 once the action has run.
        EXPECT_EQ(valueOf(plugin, kParamAction), 0.0);
        plugin->destroy(plugin);
        // The plug-in is destroyed here, while the loop's host still exists, and removed from
        // plugins_ so TearDown does not destroy it again.
        plugins_.pop_back();
    }
}

TEST_F(ClapTestPluginTest, LatencyChangeIsAnnouncedOnTheMainThreadCallback) {
    const clap_plugin* plugin = makeGain();
    auto* latency = extension<clap_plugin_latency>(plugin, CLAP_EXT_LATENCY);
    ClapTestOutputEvents out;
    runAction(plugin, kActionChangeLatency, out);
    EXPECT_EQ(latency->get(plugin), kChangedLatency);
    // During process the plug-in only asks for a main-thread callback; the latency change is not
    // announced yet.
    EXPECT_EQ(host_.callbackRequests, 1);
    EXPECT_EQ(host_.latencyChanges, 0);
    // The announcement happens in the callback: one latency change and one restart request, and
    // the callback counter parameter reaches 1.
    plugin->on_main_thread(plugin);
    EXPECT_EQ(host_.latencyChanges, 1);
    EXPECT_EQ(host_.restartRequests, 1);
    EXPECT_EQ(valueOf(plugin, kParamCallbacks), 1.0);
    // A second callback with nothing pending announces nothing more.
    plugin->on_main_thread(plugin);
    EXPECT_EQ(host_.latencyChanges, 1);
    // Running the action again switches the latency back to 0.
    runAction(plugin, kActionChangeLatency, out);
    EXPECT_EQ(latency->get(plugin), 0u);
}

TEST_F(ClapTestPluginTest, ThreadPoolTasksRunThroughTheHostOrInline) {
    // With refuse false the host runs all kPoolTaskCount tasks; with true it runs none, yet the
    // plug-in's counter must still reach kPoolTaskCount, so the plug-in runs them itself.
    for (bool refuse : {false, true}) {
        ClapTestHost::Options options;
        options.refuseThreadPool = refuse;
        ClapTestHost host(options);
        const clap_plugin* plugin = make(kGainId, host);
        ASSERT_TRUE(plugin->init(plugin));
        ClapTestOutputEvents out;
        runAction(plugin, kActionUseThreadPool, out);
        EXPECT_EQ(host.threadPoolRequests, 1);
        EXPECT_EQ(host.threadPoolTasksRun, refuse ? 0 : int(kPoolTaskCount));
        EXPECT_EQ(valueOf(plugin, kParamPoolTasks), kPoolTaskCount);
        // The new counter value is reported to the host as one parameter value event.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out.as<clap_event_param_value>(0).param_id, kParamPoolTasks);
        EXPECT_EQ(out.as<clap_event_param_value>(0).value, kPoolTaskCount);
    }
}

TEST_F(ClapTestPluginTest, OutputEventActionsEmitWhatTheyPromise) {
    const clap_plugin* plugin = makeGain();
    ClapTestOutputEvents out;
    runAction(plugin, kActionEmitParamEvents, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.at(0).type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.at(1).type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.as<clap_event_param_value>(1).value, 6.0);
    EXPECT_EQ(out.at(2).type, CLAP_EVENT_PARAM_GESTURE_END);
    // The emitted value change is also applied to the plug-in's own gain.
    EXPECT_EQ(valueOf(plugin, kParamGain), 6.0);

    out.clear();
    runAction(plugin, kActionUnsortedEvents, out);
    ASSERT_EQ(out.size(), 3u);
    // Times 10, 5, 20 are passed through in emission order, unsorted.
    EXPECT_EQ(out.at(0).time, 10u);
    EXPECT_EQ(out.at(1).time, 5u);
    EXPECT_EQ(out.at(2).time, 20u);
}

TEST_F(ClapTestPluginTest, OutputFloodsAndOversizedEventsOnDemand) {
    const clap_plugin* plugin = makeGain();
    ClapTestOutputEvents out;
    runAction(plugin, kActionOversizedEvent, out);
    ASSERT_EQ(out.size(), 2u);
    // The first event claims the oversized size and the one after it is a plain note event.
    EXPECT_EQ(out.at(0).size, kOversizedEventSize);
    EXPECT_EQ(out.at(1).size, sizeof(clap_event_note));

    out.clear();
    runAction(plugin, kActionManyEvents, out);
    EXPECT_EQ(out.size(), kManyEventsCount);

    out.clear();
    runAction(plugin, kActionSysexThenFlood, out);
    // One sysex event followed by kFloodEventCount further events.
    ASSERT_EQ(out.size(), kFloodEventCount + 1);
    const auto& sysex = out.as<clap_event_midi_sysex>(0);
    ASSERT_EQ(sysex.header.type, CLAP_EVENT_MIDI_SYSEX);
    ASSERT_EQ(sysex.size, sizeof kSysexPayload);
    EXPECT_EQ(std::memcmp(sysex.buffer, kSysexPayload, sizeof kSysexPayload), 0);
    // Checks the constants themselves, so that the flood of note events alone is larger than
    // 0x6000 bytes.
    EXPECT_GT(kFloodEventCount * sizeof(clap_event_note), 0x6000u);
}

TEST_F(ClapTestPluginTest, HostCallsFromAThreadOfThePluginsOwn) {
    const clap_plugin* plugin = makeGain();
    ClapTestOutputEvents out;
    runAction(plugin, kActionCallsFromOwnThread, out);
    EXPECT_EQ(host_.paramsRescans, 1);
    EXPECT_EQ(host_.latencyChanges, 1);
    EXPECT_EQ(host_.callbackRequests, 1);
    // Of the three host calls, two are counted as made off the main thread.
    EXPECT_EQ(host_.callsOffMainThread, 2);
}

TEST_F(ClapTestPluginTest, MainThreadCallbacksCanBeMadeFromTheAudioThread) {
    const clap_plugin* plugin = makeGain();
    // A separate thread plays the audio thread; join comes before the checks so the counters are
    // final.
    std::thread audio([&] {
        ClapTestOutputEvents out;
        runAction(plugin, kActionMainThreadCallsFromAudio, out);
    });
    audio.join();
    EXPECT_EQ(host_.paramsRescans, 1);
    EXPECT_EQ(host_.latencyChanges, 1);
    EXPECT_EQ(host_.callsOffMainThread, 2);
}

TEST_F(ClapTestPluginTest, ExceptionLeavesProcessOnDemand) {
    const clap_plugin* plugin = makeGain();
    ClapTestAudioBlock block(kFrames, {2}, {2});
    ClapTestInputEvents in;
    ClapTestOutputEvents out;
    in.addParamValue(0, kParamAction, kActionThrow);
    // The exception thrown inside process travels through the plug-in's function pointer out to
    // the test.
    EXPECT_THROW(plugin->process(plugin, block.process(in.list(), out.list())), std::runtime_error);
}

TEST_F(ClapTestPluginTest, FailingAndMisbehavingVariants) {
    const clap_plugin* initFails = make(kInitFailsId, host_);
    // A plug-in whose init failed stays in plugins_ and is destroyed in TearDown.
    EXPECT_FALSE(initFails->init(initFails));

    const clap_plugin* activateFails = make(kActivateFailsId, host_);
    ASSERT_TRUE(activateFails->init(activateFails));
    EXPECT_FALSE(activateFails->activate(activateFails, 48000, 1, kFrames));

    const clap_plugin* noState = make(kNoStateId, host_);
    ASSERT_TRUE(noState->init(noState));
    EXPECT_EQ(noState->get_extension(noState, CLAP_EXT_STATE), nullptr);
    EXPECT_NE(noState->get_extension(noState, CLAP_EXT_PARAMS), nullptr);

    ClapTestHost early;
    const clap_plugin* callsHost = make(kCallsHostInCreateId, early);
    ASSERT_NE(callsHost, nullptr);
    // Already during create_plugin, before init, the variant queries one host extension and asks
    // for one callback.
    EXPECT_EQ(early.extensionQueries, 1);
    EXPECT_EQ(early.callbackRequests, 1);

    ClapTestHost::Options bare;
    bare.offerExtensions = false;
    ClapTestHost bareHost(bare);
    const clap_plugin* withoutHostExtensions = make(kGainId, bareHost);
    ASSERT_TRUE(withoutHostExtensions->init(withoutHostExtensions));
    ClapTestOutputEvents out;
    // A host that offers no extensions still lets both actions run; the pool tasks are then run by
    // the plug-in itself and the counter still reaches kPoolTaskCount.
    runAction(withoutHostExtensions, kActionUseThreadPool, out);
    runAction(withoutHostExtensions, kActionMainThreadCallsFromAudio, out);
    EXPECT_EQ(valueOf(withoutHostExtensions, kParamPoolTasks), kPoolTaskCount);
}

TEST_F(ClapTestPluginTest, GarbageVariantReportsBrokenSizesAndTexts) {
    const clap_plugin* plugin = make(kGarbageId, host_);
    ASSERT_TRUE(plugin->init(plugin));
    auto* params = extension<clap_plugin_params>(plugin, CLAP_EXT_PARAMS);
    EXPECT_EQ(params->count(plugin), kGarbageParamCount);
    clap_param_info info{};
    // The first extra entry repeats the gain's id, so two parameters share one id.
    ASSERT_TRUE(params->get_info(plugin, kParamCount, &info));
    EXPECT_EQ(info.id, kParamGain);
    ASSERT_TRUE(params->get_info(plugin, kParamCount + 1, &info));
    // The next entry fills name and module completely, with no terminating zero.
    EXPECT_EQ(std::memchr(info.name, 0, sizeof info.name), nullptr);
    EXPECT_EQ(std::memchr(info.module, 0, sizeof info.module), nullptr);
    EXPECT_TRUE(params->get_info(plugin, kGarbageParamCount - 1, &info));
    // Indices up to kGarbageParamCount - 1 are answered; kGarbageParamCount itself is refused.
    EXPECT_FALSE(params->get_info(plugin, kGarbageParamCount, &info));

    char text[16];
    std::memset(text, '#', sizeof text);
    ASSERT_TRUE(params->value_to_text(plugin, kParamGain, 0.0, text, 8));
    // All 8 allowed bytes are filled with no terminator, and byte 8 keeps its '#'.
    EXPECT_EQ(std::memchr(text, 0, 8), nullptr);
    EXPECT_EQ(text[8], '#');

    auto* audio = extension<clap_plugin_audio_ports>(plugin, CLAP_EXT_AUDIO_PORTS);
    // The input port count claims UINT32_MAX, yet only index 0 answers and index 1 is refused.
    EXPECT_EQ(audio->count(plugin, true), UINT32_MAX);
    EXPECT_EQ(audio->count(plugin, false), 1u);
    clap_audio_port_info port{};
    ASSERT_TRUE(audio->get(plugin, 0, true, &port));
    EXPECT_EQ(std::memchr(port.name, 0, sizeof port.name), nullptr);
    EXPECT_FALSE(audio->get(plugin, 1, true, &port));
    auto* notes = extension<clap_plugin_note_ports>(plugin, CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ(notes->count(plugin, true), UINT32_MAX);
    EXPECT_EQ(extension<clap_plugin_latency>(plugin, CLAP_EXT_LATENCY)->get(plugin), UINT32_MAX);
}

// Child side of the process-ending actions: loads the test plug-in (argv[0]), processes one
// block that carries the action (argv[1]) and answers kReturned when process came back. The
// host's log goes to standard output, one line per text.
constexpr int kReturned = 3;

ZELVOR_CHILD_MODE(clapTestPluginAction) {
    // Setup failures return 2, a code distinct from kReturned, so the parent can tell them apart
    // from a completed process call.
    if (argc < 2) return 2;
    ClapTestModule module(argv[0]);
    ClapTestHost::Options options;
    // The log goes to standard output so the parent in the hang test can read it through a pipe.
    options.logDescriptor = STDOUT_FILENO;
    ClapTestHost host(options);
    const clap_plugin_factory* factory = module.factory();
    const clap_plugin* plugin = factory->create_plugin(factory, host.host(), kGainId);
    if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, 48000, 1, kFrames)) return 2;
    ClapTestAudioBlock block(kFrames, {2}, {2});
    ClapTestInputEvents in;
    ClapTestOutputEvents out;
    // The action number arrives as text and is converted back with atoi.
    in.addParamValue(0, kParamAction, std::atoi(argv[1]));
    plugin->process(plugin, block.process(in.list(), out.list()));
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    // Reached only if process returned; a crash, abort or hang never gets here.
    return kReturned;
}

std::vector<std::string> actionCommand(int action) {
    // Passes the plug-in path and the action number, which the child mode receives as argv[0] and
    // argv[1].
    return ChildMode::commandFor("clapTestPluginAction", {ZELVOR_TEST_CLAP_PLUGIN_PATH, std::to_string(action)});
}

TEST(ClapTestPluginChildTest, CrashAndAbortEndTheProcess) {
    int crash = ChildMode::runAndWait(actionCommand(kActionCrash));
    // The crash only has to end the process some way other than a normal return, so any non-zero
    // code other than kReturned passes.
    EXPECT_NE(crash, 0);
    EXPECT_NE(crash, kReturned);
    // The test expects runAndWait to report a death by SIGABRT as 128 plus the signal number.
    EXPECT_EQ(ChildMode::runAndWait(actionCommand(kActionAbort)), 128 + SIGABRT);
    // kActionNone confirms that the child runs and returns when nothing misbehaves.
    EXPECT_EQ(ChildMode::runAndWait(actionCommand(kActionNone)), kReturned);
}

// The child reports through the host's log that it entered the endless sleep; it is then
// killed, and must still have been running when the signal came.
TEST(ClapTestPluginChildTest, HangNeverReturnsFromProcess) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output, where its host log goes, is routed to the pipe's write end, and
    // the child closes its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> command = actionCommand(kActionHang);
    std::vector<char*> argv;
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn does not search PATH, so command[0] must already be a usable path to the
    // executable.
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read returns 0 once the child exits and its copy is
    // gone.
    close(pipeEnds[1]);

    std::string output;
    char buffer[256];
    // Reads until the hang text has arrived; a child that ends first gives end of file and leaves
    // the loop.
    while (output.find(kHangLogText) == std::string::npos) {
        ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count <= 0) break;  // the child ended without hanging
        output.append(buffer, size_t(count));
    }
    close(pipeEnds[0]);
    EXPECT_NE(output.find(kHangLogText), std::string::npos) << output;
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killed by SIGKILL proves the child was still running; had it exited by itself first, waitpid
    // would report a normal exit instead.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace zelvor_test
