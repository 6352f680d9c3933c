// Proves our CLAP declarations against foreign binaries: every CLAP module installed on the
// system (Debian's zam-plugins) and the project's test plug-in goes through the life cycle a
// host drives, through nothing but the declarations in clap/abi.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clap/abi/All.h"  // compiles every layout check
#include "support/ClapTestAudioBlock.h"
#include "support/ClapTestEvents.h"
#include "support/ClapTestHost.h"
#include "support/ClapTestModule.h"
#include "support/ZamPluginFiles.h"

namespace zelvor_test {
namespace {

// Folder searched for installed CLAP modules; it is named again in the failure message of
// SystemClapModulesAreInstalled.
constexpr char kSystemClapFolder[] = "/usr/lib/clap";

// zam-plugins' modules only: the folder may hold any other package's.
std::vector<std::string> systemClapModules() {
    return zamPluginFiles(kSystemClapFolder, ".clap");
}

// The installed modules come first and the project's test plug-in last. The test plug-in is
// therefore proved even when the folder holds nothing. Each path becomes one instance of every
// ClapAbiModuleTest test when INSTANTIATE_TEST_SUITE_P evaluates this list.
std::vector<std::string> modulesToProve() {
    std::vector<std::string> paths = systemClapModules();
    paths.push_back(ZELVOR_TEST_CLAP_PLUGIN_PATH);
    return paths;
}

// Channel counts of the plug-in's audio ports of one direction; stereo when it has no
// audio-ports extension. Counts are bounded so that a broken answer cannot make us allocate.
std::vector<uint32_t> portChannels(const clap_plugin* plugin, bool isInput) {
    auto* ports = static_cast<const clap_plugin_audio_ports*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    if (ports == nullptr) return {2};
    std::vector<uint32_t> channels;
    // The answer is capped at 16 ports and 64 channels. A plug-in reporting 100 ports of 200
    // channels yields 16 entries of 64. A port whose get fails is skipped, so the vector may be
    // shorter than count, or empty.
    uint32_t count = std::min<uint32_t>(ports->count(plugin, isInput), 16);
    for (uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info info{};
        if (ports->get(plugin, i, isInput, &info)) channels.push_back(std::min<uint32_t>(info.channel_count, 64));
    }
    return channels;
}

class ClapAbiModuleTest : public ::testing::TestWithParam<std::string> {};

// Kept apart from the parameterized tests: an empty folder would otherwise just produce no test
// instances instead of a failure.
TEST(ClapAbiTest, SystemClapModulesAreInstalled) {
    EXPECT_FALSE(systemClapModules().empty()) << "no CLAP module in " << kSystemClapFolder
                                              << " (package zam-plugins, scripts/packages.txt)";
}

TEST_P(ClapAbiModuleTest, DescriptorsReadAndFirstPluginRunsItsLifeCycle) {
    ClapTestModule module(GetParam());
    const clap_plugin_factory* factory = module.factory();
    ASSERT_NE(factory, nullptr);
    uint32_t count = factory->get_plugin_count(factory);
    ASSERT_GE(count, 1u);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, i);
        ASSERT_NE(descriptor, nullptr);
        ASSERT_NE(descriptor->id, nullptr);
        EXPECT_NE(descriptor->name, nullptr);
        EXPECT_NE(descriptor->vendor, nullptr);
        size_t features = 0;
        // The feature list ends at a null entry. Stopping at 256 entries keeps a list without its
        // terminator from being read on and on. A null list counts as empty.
        for (auto* feature = descriptor->features; feature != nullptr && *feature != nullptr; ++feature)
            ASSERT_LT(++features, 256u) << "unterminated feature list of " << descriptor->id;
    }
    // One past the last index must yield null, not a stray descriptor.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, count), nullptr);

    const clap_plugin_descriptor* first = factory->get_plugin_descriptor(factory, 0);
    EXPECT_TRUE(clap_version_is_compatible(first->clap_version));
    ClapTestHost host;
    const clap_plugin* plugin = factory->create_plugin(factory, host.host(), first->id);
    ASSERT_NE(plugin, nullptr);
    host.setPlugin(plugin);
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_STREQ(plugin->desc->id, first->id);

    // The block's 256 frames match the maximum frame count passed to activate. The 0.25 fill gives
    // the plug-in non-silent input.
    ClapTestAudioBlock block(256, portChannels(plugin, true), portChannels(plugin, false));
    block.fillInputs(0.25f);
    // The calls follow the host's required order: activate, start_processing, process, then
    // stop_processing, deactivate and destroy in reverse.
    ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));
    ClapTestInputEvents in;
    ClapTestOutputEvents out;
    // Eight blocks are run, and then only the last of the 256 frames of output(0, 0) is checked
    // for a finite value.
    for (int i = 0; i < 8; ++i) {
        clap_process_status status = plugin->process(plugin, block.process(in.list(), out.list()));
        EXPECT_NE(status, CLAP_PROCESS_ERROR);
    }
    EXPECT_TRUE(std::isfinite(block.output(0, 0)[255]));
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

// Our layouts of the extensions the host reads most, checked against what the module's first
// plug-in answers through them: parameter records, value texts, port records and a state that
// saves and loads again.
TEST_P(ClapAbiModuleTest, ExtensionsAnswerThroughOurLayouts) {
    ClapTestModule module(GetParam());
    const clap_plugin_factory* factory = module.factory();
    ASSERT_NE(factory, nullptr);
    ClapTestHost host;
    const clap_plugin* plugin =
        factory->create_plugin(factory, host.host(), factory->get_plugin_descriptor(factory, 0)->id);
    ASSERT_NE(plugin, nullptr);
    host.setPlugin(plugin);
    ASSERT_TRUE(plugin->init(plugin));

    if (auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS))) {
        uint32_t count = params->count(plugin);
        // Bounds the loop so that a corrupt count fails at once rather than iterating for ever.
        ASSERT_LT(count, 10000u);
        std::vector<clap_id> ids;
        for (uint32_t i = 0; i < count; ++i) {
            clap_param_info info{};
            ASSERT_TRUE(params->get_info(plugin, i, &info));
            // memchr looks for a terminator within the fixed array size, so an unterminated name
            // fails here instead of being read past its end.
            EXPECT_NE(std::memchr(info.name, 0, sizeof info.name), nullptr);
            EXPECT_NE(std::memchr(info.module, 0, sizeof info.module), nullptr);
            EXPECT_LE(info.min_value, info.default_value) << info.name;
            EXPECT_LE(info.default_value, info.max_value) << info.name;
            double value = 0;
            ASSERT_TRUE(params->get_value(plugin, info.id, &value)) << info.name;
            char text[256];
            // Prefilling with 0x7F means any NUL found afterwards was written by value_to_text
            // itself.
            std::memset(text, 0x7F, sizeof text);
            if (params->value_to_text(plugin, info.id, value, text, sizeof text)) {
                EXPECT_NE(std::memchr(text, 0, sizeof text), nullptr) << info.name;
            }
            ids.push_back(info.id);
        }
        // After sorting, equal ids sit next to each other, so adjacent_find returning end proves
        // that every id is unique.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    }
    if (auto* ports = static_cast<const clap_plugin_audio_ports*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS))) {
        for (bool isInput : {true, false}) {
            clap_audio_port_info info{};
            // Only port 0 of each direction is checked; the count test keeps get from being asked
            // for a port that does not exist.
            if (ports->count(plugin, isInput) > 0 && ports->get(plugin, 0, isInput, &info)) {
                EXPECT_NE(std::memchr(info.name, 0, sizeof info.name), nullptr);
                EXPECT_GE(info.channel_count, 1u);
                EXPECT_LE(info.channel_count, 64u);
            }
        }
    }
    if (auto* state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE))) {
        // One buffer serves both streams. write appends to data. read consumes from position,
        // which save never moves, so load reads back exactly the bytes save wrote.
        struct Bytes {
            std::vector<uint8_t> data;
            size_t position = 0;
        } bytes;
        clap_ostream out{&bytes, [](const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t {
                             auto& self = *static_cast<Bytes*>(s->ctx);
                             auto* data = static_cast<const uint8_t*>(buffer);
                             self.data.insert(self.data.end(), data, data + size);
                             return int64_t(size);
                         }};
        clap_istream in{&bytes, [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
                            auto& self = *static_cast<Bytes*>(s->ctx);
                            // Clamping to the bytes remaining makes read return 0 once all of them
                            // are consumed, the stream's end.
                            uint64_t count = std::min<uint64_t>(size, self.data.size() - self.position);
                            if (count > 0) std::memcpy(buffer, self.data.data() + self.position, count);
                            self.position += count;
                            return int64_t(count);
                        }};
        ASSERT_TRUE(state->save(plugin, &out));
        EXPECT_TRUE(state->load(plugin, &in));
    }
    if (auto* latency = static_cast<const clap_plugin_latency*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY))) {
        // The bound is one minute at 48 kHz, that is 2,880,000 samples.
        EXPECT_LT(latency->get(plugin), 48000u * 60);
    }
    // This plug-in was never activated, so destroy follows init without deactivate.
    plugin->destroy(plugin);
}

std::string moduleTestName(const ::testing::TestParamInfo<std::string>& info) {
    // Parameter names in gtest may hold only letters, digits and underscores. The stem keeps the
    // name short, and every other character becomes '_', so "gain-test.clap" becomes "gain_test".
    std::string name = std::filesystem::path(info.param).stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(InstalledAndTestModules, ClapAbiModuleTest, ::testing::ValuesIn(modulesToProve()),
                         moduleTestName);

}  // namespace
}  // namespace zelvor_test
