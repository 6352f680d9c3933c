// fxp, fxb and h2p presets of a VST 2 instance against the project's test plug-in (dlopen):
// golden bytes of one small file of each kind, both ways for parameter and chunk plug-ins, the
// little-endian form, twin ids, and truncated or hostile files that are refused with the
// plug-in's state as it was and its program bracket closed.
#include <gtest/gtest.h>

#include <fstream>
#include <cerrno>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/MemoryOutputStream.h"
#include "base/core/platform/FileSystemCalls.h"
#include "support/AllocationProbe.h"
#include "support/FifoReaderProbe.h"
#include "support/TemporaryFileSwap.h"
#include "support/TemporaryFolder.h"
#include "support/Vst2TestSupport.h"

namespace zelvor_test {
namespace {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testvst2;

using Vst2PresetTest = Vst2InstanceFixture;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which
// then fails the size and content checks that follow.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds binary strings from byte values, so that embedded zero bytes survive where a string
// literal would stop; only the low eight bits of each int are kept.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

// Most significant byte first, the order of the golden files: 60 becomes the bytes 00 00 00 3C.
std::string be32(uint32_t value)
{
    return bytes({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                  static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

std::string zeros(size_t count)
{
    return std::string(count, '\0');
}

// The program file of the gain with the values 0.5, 1.0, 0.0.
std::string gainProgram(uint32_t id = static_cast<uint32_t>(kGainId))
{
    // 68 bytes in all: seven 4-byte fields, the 28-byte program name (empty here), then three
    // 4-byte values. The size field is 60 because it counts the bytes after itself (68 - 8).
    return "CcnK" + be32(60) + "FxCk" + be32(1) + be32(id) + be32(0x10203) + be32(3) + zeros(28) +
           be32(0x3F000000) + be32(0x3F800000) + be32(0);
}

// Turns a refused load into its message text, so that tests can compare whole messages including
// the path prefix; any exception other than IOException still escapes and fails the test.
std::string loadError(Vst2PluginInstance& instance, const std::string& path)
{
    try {
        instance.loadPreset(String(path.c_str()));
    } catch (const IOException& e) {
        return e.getMessage().toUtf8();
    }
    return "(loaded)";
}

// The first three normalized parameter values, the three that the files of these tests carry.
std::vector<float> values(Vst2PluginInstance& instance)
{
    return {instance.getNormalizedParameter(0), instance.getNormalizedParameter(1), instance.getNormalizedParameter(2)};
}

TEST_F(Vst2PresetTest, AParameterProgramFileHasTheGoldenBytesAndLoadsBack)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    // The saved program holds the plug-in's state as it was just after start-up, which is what the
    // golden bytes encode.
    gain->savePreset(String((folder / "p.fxp").c_str()));
    const std::string file = readFile(folder / "p.fxp");
    EXPECT_EQ(file.size(), 68u);
    EXPECT_EQ(file, gainProgram());

    // Set through the plug-in's own dispatcher and not through the instance, so that only the
    // following load can bring the value back to 0.5.
    gain->getEffect()->setParameter(gain->getEffect(), 0, 0.9f);
    gain->loadPreset(String((folder / "p.fxp").c_str()));
    EXPECT_EQ(values(*gain), (std::vector<float>{0.5f, 1.0f, 0.0f}));
    // Equal begin and end counts show that each set-program bracket the load opened was also
    // closed.
    EXPECT_EQ(probeOf(*gain).beginSetProgram, probeOf(*gain).endSetProgram);
}

TEST_F(Vst2PresetTest, AParameterBankHoldsEveryProgramAndTheCurrentOne)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    // Selecting program 1 before the save lets the bank header record a current program other than
    // 0.
    gain->setCurrentProgram(1);
    gain->savePreset(String((folder / "b.fxb").c_str()));
    const std::string file = readFile(folder / "b.fxb");
    // 148 + 3 x (56 + 12) after the first eight bytes.
    ASSERT_EQ(file.size(), 8u + 148 + 3 * 68);
    // The size field 352 is the 360-byte file minus its first eight bytes; the last field shown,
    // 1, is the current program chosen above.
    EXPECT_EQ(file.substr(0, 32), "CcnK" + be32(352) + "FxBk" + be32(2) + be32(kGainId) + be32(0x10203) + be32(3) + be32(1));
    // The first program starts at offset 156 (8 + 148), so offset 156 + 68 is the second program,
    // which has the same 60-byte size as a single program file.
    EXPECT_EQ(file.substr(156 + 68, 8), "CcnK" + be32(60));
    EXPECT_EQ(file.substr(156 + 68 + 28, 6), "Quiet" + zeros(1)) << "the second program's name";
    EXPECT_EQ(gain->getCurrentProgram(), 1) << "switched through all programs and back";
    EXPECT_EQ(probeOf(*gain).beginSetProgram, probeOf(*gain).endSetProgram);

    // Program 2 is selected first, so the 1 read back afterwards must come from the file's
    // current-program field.
    gain->setCurrentProgram(2);
    gain->loadPreset(String((folder / "b.fxb").c_str()));
    EXPECT_EQ(gain->getCurrentProgram(), 1);
    EXPECT_EQ(probeOf(*gain).beginLoadBank, 1);
    EXPECT_EQ(probeOf(*gain).lastBankInfo.numElements, 3);
    EXPECT_EQ(probeOf(*gain).beginSetProgram, probeOf(*gain).endSetProgram);
}

TEST_F(Vst2PresetTest, ChunkFilesCarryThePluginsChunks)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> chunk = createStarted(kChunkGainId);
    chunk->savePreset(String((folder / "c.fxb").c_str()));
    const std::string bank = readFile(folder / "c.fxb");
    // The chunk is opaque to the host: these 20 bytes are whatever the test plug-in returns for
    // its bank, compared byte for byte.
    const std::string chunkBytes = "BANK" + zeros(4) + bytes({0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0});
    // 172 = 152 header bytes after the size field + 20 chunk bytes; the current program is 0, 124
    // zero bytes follow, and the chunk length sits at offset 156, the same offset the hostile
    // cases overwrite further down.
    EXPECT_EQ(bank, "CcnK" + be32(152 + 20) + "FBCh" + be32(2) + be32(kChunkGainId) + be32(0x10203) + be32(3) +
                        be32(0) + zeros(124) + be32(20) + chunkBytes);

    chunk->savePreset(String((folder / "c.fxp").c_str()));
    const std::string program = readFile(folder / "c.fxp");
    // 76 = 56 header bytes, 4 for the chunk length and the 16-byte program chunk; the size field
    // 68 again leaves out the first eight bytes.
    EXPECT_EQ(program.size(), 76u);
    EXPECT_EQ(program.substr(0, 12), "CcnK" + be32(68) + "FPCh");
    EXPECT_EQ(program.substr(56, 8), be32(16) + "PROG");

    chunk->loadPreset(String((folder / "c.fxp").c_str()));
    // The probe records 1 for a program chunk and 0 for a bank chunk, together with the byte count
    // it was given.
    EXPECT_EQ(probeOf(*chunk).setChunkIndex, 1);
    EXPECT_EQ(probeOf(*chunk).setChunkSize, 16);
    chunk->loadPreset(String((folder / "c.fxb").c_str()));
    EXPECT_EQ(probeOf(*chunk).setChunkIndex, 0);
    EXPECT_EQ(probeOf(*chunk).setChunkSize, 20);
    // A parameter file means nothing to a chunk plug-in: nothing loads, nothing fails.
    TemporaryFolder::writeFile(folder / "p.fxp", gainProgram(kChunkGainId));
    EXPECT_NO_THROW(chunk->loadPreset(String((folder / "p.fxp").c_str())));
    // Still 0 from the bank load above: the parameter file made no chunk call at all.
    EXPECT_EQ(probeOf(*chunk).setChunkIndex, 0);
}

TEST_F(Vst2PresetTest, LittleEndianFilesTwinIdsAndLongValueListsLoad)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    // Least significant byte first, the reverse of be32.
    auto le32 = [](uint32_t v) {
        return bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
    };
    // The same layout as gainProgram but in little-endian order and with other values; reading
    // back 0.25, 0.0, 1.0 shows that the loader takes this byte order.
    const std::string little = "CcnK" + le32(60) + "FxCk" + le32(1) + le32(kGainId) + le32(1) + le32(3) + zeros(28) +
                               le32(0x3E800000) + le32(0) + le32(0x3F800000);
    TemporaryFolder::writeFile(folder / "le.fxp", little);
    gain->loadPreset(String((folder / "le.fxp").c_str()));
    EXPECT_EQ(values(*gain), (std::vector<float>{0.25f, 0.0f, 1.0f}));

    // Ten values for three parameters: the first three are taken.
    std::string ten = "CcnK" + be32(84) + "FxCk" + be32(1) + be32(kGainId) + be32(1) + be32(10) + zeros(28);
    for (int i = 0; i < 10; ++i)
        ten += be32(0x3F000000);
    TemporaryFolder::writeFile(folder / "ten.fxp", ten);
    gain->loadPreset(String((folder / "ten.fxp").c_str()));
    EXPECT_EQ(values(*gain), (std::vector<float>{0.5f, 0.5f, 0.5f}));

    TemporaryFolder::writeFile(folder / "other.fxp", gainProgram(0x1234));
    // The id 0x1234 is not the gain's, so the program is refused and its values are not applied.
    EXPECT_EQ(loadError(*gain, folder / "other.fxp"),
              "Error loading vst2 bank/preset: " + (folder / "other.fxp") + ": Incorrect device id in program");
}

TEST_F(Vst2PresetTest, TruncatedAndHostileFilesAreRefusedWithTheStateAsItWas)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    gain->savePreset(String((folder / "bank.fxb").c_str()));
    const std::string bank = readFile(folder / "bank.fxb");
    SmartPtr<Vst2PluginInstance> chunk = createStarted(kChunkGainId);
    chunk->savePreset(String((folder / "chunk.fxb").c_str()));
    const std::string chunkBank = readFile(folder / "chunk.fxb");

    // This moves the state away from the saved file, so any partial load of a cut file would show
    // in the values compared at the end.
    gain->getEffect()->setParameter(gain->getEffect(), 0, 0.125f);
    const std::vector<float> before = values(*gain);
    const int32_t programsSetBefore = probeOf(*gain).setProgramCalls;
    // Every cut of a bank file.
    for (size_t length = 0; length < bank.size(); ++length) {
        TemporaryFolder::writeFile(folder / "cut.fxb", bank.substr(0, length));
        const std::string error = loadError(*gain, folder / "cut.fxb");
        EXPECT_NE(error, "(loaded)") << length;
    }
    EXPECT_EQ(values(*gain), before);
    // No program switch may reach the plug-in from a file that is refused.
    EXPECT_EQ(probeOf(*gain).setProgramCalls, programsSetBefore);
    EXPECT_EQ(probeOf(*gain).beginSetProgram, probeOf(*gain).endSetProgram);

    struct Hostile
    {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // The header up to the chunk-length field, a length just under 2^31, and only four chunk
    // bytes: the load has to fail at the end of the stream without allocating the declared size.
    std::string hugeChunk = chunkBank.substr(0, 156) + be32(0x7FFFFFF0) + "BANK";
    // Read as a signed 32-bit value, 0xFFFFFFF0 is -16.
    std::string negativeChunk = chunkBank.substr(0, 156) + be32(0xFFFFFFF0);
    std::string badProgram = bank;
    // Offset 156 is the first program and the next 8 bytes are its "CcnK" and size, so this
    // overwrites the first byte of its format id.
    badProgram[156 + 8] = 'X';  // the first program's "FxCk"
    std::string refused = bank;
    // Offset 24 is the bank's program-count field, after "CcnK", size, "FxBk", version, id and the
    // field at offset 20.
    refused.replace(24, 4, be32(99));  // the plug-in refuses banks of 99 programs
    const Hostile cases[] = {
        {"magic.fxp", "XcnK" + gainProgram().substr(4), "Invalid format id: 1482911307"},
        {"huge.fxb", hugeChunk, "End of stream"},
        {"negative.fxb", negativeChunk, "Data size is negative"},
        {"program.fxb", badProgram, "Incorrect program format id for progam 0"},
        {"refused.fxb", refused, "Vst-plugin refused to load bank"},
    };
    for (const Hostile& c : cases) {
        // Parameter-bank and program cases go to the gain, the chunk cases to the chunk plug-in.
        SmartPtr<Vst2PluginInstance>& target = c.name == "program.fxb" || c.name == "refused.fxb" || c.name == "magic.fxp"
                                                   ? gain
                                                   : chunk;
        TemporaryFolder::writeFile(folder / c.name, c.bytes);
        // Records the allocations made during this one load, so the largest request can be checked
        // against 1 MiB.
        wire_test::AllocationProbe probe;
        const std::string error = loadError(*target, folder / c.name);
        EXPECT_EQ(error, "Error loading vst2 bank/preset: " + (folder / c.name) + ": " + c.error) << c.name;
        EXPECT_LT(probe.largestRequest(), 1u << 20) << c.name << ": sizes from the file are not trusted";
        EXPECT_EQ(probeOf(*target).beginSetProgram, probeOf(*target).endSetProgram) << c.name;
    }
    // After all the refused loads, the gain still holds the values it had before the cut files.
    EXPECT_EQ(values(*gain), before);
}

TEST_F(Vst2PresetTest, TheCurrentProgramOfABankIsKeptOnlyWhenThePluginHasIt)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    gain->savePreset(String((folder / "bank.fxb").c_str()));
    std::string bank = readFile(folder / "bank.fxb");
    // 3 is one past the last program, 0xFFFFFFFF is -1 as a signed value, and 0x7FFFFFFF is the
    // largest positive value.
    for (uint32_t program : {3u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        // Offset 28 is the bank's current-program field.
        bank.replace(28, 4, be32(program));
        TemporaryFolder::writeFile(folder / "odd.fxb", bank);
        gain->setCurrentProgram(1);
        gain->loadPreset(String((folder / "odd.fxb").c_str()));
        // Program 2 is the last one the bank load sets, so it stays selected when the file's
        // current program does not exist in the plug-in.
        EXPECT_EQ(gain->getCurrentProgram(), 2) << "the last program loaded stays selected: " << program;
    }
}

TEST_F(Vst2PresetTest, AFailedSaveClosesTheBracketAndLeavesTheOldFile)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> chunk = createStarted(kChunkGainId);
    chunk->savePreset(String((folder / "keep.fxb").c_str()));
    const std::string kept = readFile(folder / "keep.fxb");

    labAction(*chunk, kBrokenChunk, 1.0f);  // a size above 0 with null data
    try {
        chunk->savePreset(String((folder / "keep.fxb").c_str()));
        FAIL() << "saved";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Error saving vst2 preset: The plug-in returned null data");
    }
    // The failed save left the earlier file byte for byte as it was.
    EXPECT_EQ(readFile(folder / "keep.fxb"), kept);
    try {
        chunk->savePreset(String((folder / "p.fxp").c_str()));
        FAIL() << "saved";
    } catch (const IOException& e) {
        // The program save reports the plug-in's message without the "Error saving vst2 preset: "
        // prefix that the bank save adds.
        EXPECT_EQ(e.getMessage().toUtf8(), "The plug-in returned null data");
    }
    labAction(*chunk, kBrokenChunk, 2.0f);
    EXPECT_THROW(chunk->savePreset(String((folder / "p.fxp").c_str())), IOException);
    EXPECT_FALSE(std::ifstream(folder / "p.fxp").good()) << "no file for a refused chunk";

    // A bank save that fails while writing its programs still closes the program bracket and
    // selects the current program again.
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    gain->setCurrentProgram(1);
    // 200 bytes is less than the 360-byte bank image, so saveState fails while the programs are
    // being written.
    uint8_t small[200];
    base::core::MemoryOutputStream out(small, sizeof(small));
    try {
        gain->saveState(out);
        FAIL() << "saved";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8().rfind("Error saving vst2 preset: ", 0), 0u) << e.getMessage().toUtf8();
    }
    EXPECT_EQ(probeOf(*gain).beginSetProgram, 1);
    EXPECT_EQ(probeOf(*gain).endSetProgram, 1);
    // Program 1, selected before the save, is selected again even though the save failed midway.
    EXPECT_EQ(gain->getCurrentProgram(), 1);
}

// Programs and banks are written through the temporary file the save created, never through a
// link put under its name meanwhile, and synced before they replace the old file.
TEST_F(Vst2PresetTest, APresetSaveWritesOnlyTheFileItCreatedAndSyncsIt)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    // The file the swap later puts under the temporary file's name; its bytes must come through
    // both saves unchanged.
    TemporaryFolder::writeFile(folder / "victim", "the victim's bytes");
    for (const char* name : {"p.fxp", "b.fxb"}) {
        SCOPED_TRACE(name);
        const String path((folder / name).c_str());
        // "old" marks the file that a save must replace only when it succeeds.
        TemporaryFolder::writeFile(folder / name, "old");
        {
            TemporaryFileSwap swap(folder / "victim");
            EXPECT_THROW(gain->savePreset(path), IOException);
            // The swap took place exactly once, so the refused save really met the link.
            EXPECT_EQ(swap.swaps(), 1);
        }
        EXPECT_EQ(readFile(folder / "victim"), "the victim's bytes");
        EXPECT_EQ(readFile(folder / name), "old");

        // The next sync fails with EIO; the save must fail and leave "old" in place rather than
        // replace it with bytes that may not be on disk.
        base::core::FileSystemCalls::injectFailure(base::core::FileSystemCalls::Call::Sync, EIO);
        EXPECT_THROW(gain->savePreset(path), IOException);
        // Cleared here so that the successful save below is not affected.
        base::core::FileSystemCalls::clearInjectedFailures();
        EXPECT_EQ(readFile(folder / name), "old");
        gain->savePreset(path);
        EXPECT_NE(readFile(folder / name), "old");
    }
    // The last program saved matches the golden bytes of the first test.
    EXPECT_EQ(readFile(folder / "p.fxp"), gainProgram());
}

TEST_F(Vst2PresetTest, OtherPresetPaths)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    TemporaryFolder::writeFile(folder / "P.FXP", gainProgram());
    // The file ending is matched by case: ".FXP" is not taken as a program file.
    EXPECT_EQ(loadError(*gain, folder / "P.FXP"), "Preset file type not understood");
    EXPECT_EQ(loadError(*gain, folder / "x.container\nPreset A"), "Preset container file loading not supported");
    // The newline after ".txt" is part of the ending, so the type is still not understood, not
    // read as a container path.
    EXPECT_EQ(loadError(*gain, folder / "x.txt\n"), "Preset file type not understood") << "a newline at the end";

    const std::string h2p = "#cm=Zebra\nGScale=2\nOther=1\n";
    TemporaryFolder::writeFile(folder / "a.h2p", h2p);
    gain->loadPreset(String((folder / "a.h2p").c_str()));
    // The h2p text is handed to the plug-in as a program chunk (index 1) of the file's full size.
    EXPECT_EQ(probeOf(*gain).setChunkIndex, 1);
    EXPECT_EQ(probeOf(*gain).setChunkSize, static_cast<int32_t>(h2p.size()));
    // "GScale=2" is replaced by eight spaces, the same length, so the chunk size still equals the
    // file size.
    EXPECT_EQ(std::string(probeOf(*gain).setChunk), "#cm=Zebra\n        \nOther=1\n");
}

// A FIFO that nobody writes to, named as any kind of preset file, is refused at once and the
// plug-in's state stays as it was.
TEST_F(Vst2PresetTest, APresetPathThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    TemporaryFolder folder;
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    const std::vector<float> before = values(*gain);
    for (const char* name : {"fifo.fxp", "fifo.fxb", "fifo.h2p"}) {
        SCOPED_TRACE(name);
        const FifoReaderProbe fifo(folder / name);
        std::string message;
        // The load has to return in bounded time; opening a FIFO that no one writes to would
        // otherwise block.
        EXPECT_TRUE(fifo.returnsWithin([&] { message = loadError(*gain, fifo.path()); }));
        EXPECT_EQ(message, "Could not open file for random access: " + fifo.path() + ": Not a regular file");
    }
    EXPECT_EQ(values(*gain), before);
}

TEST_F(Vst2PresetTest, TheStateIsABankImage)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    std::vector<char> image;
    {
        TemporaryFolder folder;
        gain->savePreset(String((folder / "s.fxb").c_str()));
        const std::string file = readFile(folder / "s.fxb");
        image.assign(file.begin(), file.end());
    }
    // Parameter 1 is 1.0 in the image, so 1.0 read back after loadState shows that it reads the
    // same bank format savePreset writes.
    gain->getEffect()->setParameter(gain->getEffect(), 1, 0.0f);
    base::core::MemoryInputStream in(image.data(), image.size());
    gain->loadState(in);
    EXPECT_EQ(gain->getNormalizedParameter(1), 1.0f);
}

}  // namespace
}  // namespace zelvor_test
