#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/EndianMode.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginMetadata.h"
#include "support/FakePluginFormat.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;

Bytes written(const PluginMetadata& metadata, base::core::EndianMode order)
{
    Bytes bytes;
    base::core::VectorOutputStream out(bytes, nullptr, order);
    metadata.write(out);
    return bytes;
}

// Golden bytes worked out by hand: String = int32 length and ASCII bytes, or, with a character
// beyond ASCII, int32 (UTF-16 unit count | 0x80000000) and big-endian UTF-16 units; the empty
// String is the int32 0 alone.
TEST(PluginMetadata, WritesTheBigEndianStreamForm)
{
    plugin_test::FakePluginApi clap(PLUGIN_API_CLAP, "CLAP");
    SmartPtr<PluginMetadata> metadata(
        new PluginMetadata("Z\u00e9", "Comp", &clap, "id", "1.0", String(), {1, 2}));
    metadata->addFeature("fx");
    const Bytes expected = {
        0x80, 0, 0, 2, 0, 'Z', 0, 0xE9,        // vendor "Zé"
        0, 0, 0, 4, 'C', 'o', 'm', 'p',        // name
        0, 0, 0, 2, 'i', 'd',                  // pluginId
        0, 0, 0, 3, '1', '.', '0',             // version
        0, 0, 0, 0,                            // empty category: nothing after the length
        0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2,    // kinds {1, 2}
        0, 0, 0, 1, 0, 0, 0, 2, 'f', 'x',      // features {"fx"}; a CLAP record ends here
    };
    EXPECT_EQ(written(*metadata, base::core::BigEndian), expected);
}

TEST(PluginMetadata, FollowsTheStreamsByteOrder)
{
    SmartPtr<PluginMetadata> metadata(new PluginMetadata("", "", nullptr, "", "", "", {1}));
    const Bytes expected = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // five empty Strings
        1, 0, 0, 0, 1, 0, 0, 0,                                      // one kind: 1
        0, 0, 0, 0,                                                  // no features
    };
    EXPECT_EQ(written(*metadata, base::core::LittleEndian), expected);
}

TEST(PluginMetadata, KindsAreKeptAsGivenAndDefaultToAudioEffect)
{
    const struct
    {
        std::vector<int32_t> given;
        Bytes kindsWritten;
    } cases[] = {
        {{}, {0, 0, 0, 1, 0, 0, 0, 0}},
        {{1, 2}, {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}},
        // 3 (audio input with note output) comes from the VST formats and passes through.
        {{1, 0, 3}, {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3}},
    };
    for (const auto& c : cases) {
        SmartPtr<PluginMetadata> metadata(new PluginMetadata("", "", nullptr, "", "", "", c.given));
        Bytes expected(20, 0);  // five empty Strings
        expected.insert(expected.end(), c.kindsWritten.begin(), c.kindsWritten.end());
        expected.insert(expected.end(), {0, 0, 0, 0});
        EXPECT_EQ(written(*metadata, base::core::BigEndian), expected);
        EXPECT_FALSE(metadata->getKinds().empty());
    }
}

}  // namespace
