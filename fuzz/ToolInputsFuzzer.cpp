// Fuzzes what the tool actions read from outside: Strings from a tool connection (the metadata
// service, the state-converter peer), bounded before they are allocated, and the CLAP, VST 2 and
// VST 3 state files that a conversion reads.
//
// Input: one selector byte (0: Strings back to back; 1: a CLAP state file; 2: a VST 2 bank;
// 3: a VST 3 preset), then the bytes.
// Properties: failures are the IOException family only; a String read is never longer than the
// bound; a state reader never delivers more than the file holds; the VST 3 reader hands over
// only bytes of the "Comp" chunk the file declares, each the file's byte at its place in the
// chunk, and opens only a file whose declared chunks all lie inside it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "support/FuzzTarget.h"
#include "support/Vst3DeclaredChunks.h"
#include "tools/PluginStateFiles.h"
#include "tools/WireStrings.h"

using namespace base::core;
namespace converter = zelvor::plugin_state_converter;

namespace {

// One scratch file per fuzzing process, written and removed for each input (libFuzzer may end
// the process without running exit handlers).
const std::string& statePath()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/zelvor-fuzz-state-" +
               std::to_string(getpid());
    }();
    return path;
}

// The VST 3 reader's bytes against the chunk list the file declares: an opened reader means every
// declared chunk lies inside the file, and byte i handed over is the file's byte at the "Comp"
// chunk's offset + i, within the chunk's size.
void checkVst3Delivery(const uint8_t* data, size_t size, bool opened, const std::string& delivered)
{
    if (!opened)
        return;
    const std::vector<fuzz::DeclaredVst3Chunk> chunks = fuzz::declaredVst3Chunks(data, size);
    for (const fuzz::DeclaredVst3Chunk& chunk : chunks)
        FUZZ_CHECK(chunk.liesInside(size));
    const fuzz::DeclaredVst3Chunk* state = fuzz::findDeclaredVst3Chunk(chunks, "Comp");
    FUZZ_CHECK(state != nullptr);
    FUZZ_CHECK(int64_t(delivered.size()) <= state->size);
    FUZZ_CHECK(std::memcmp(delivered.data(), data + state->offset, delivered.size()) == 0);
}

void readState(const uint8_t* data, size_t size, const clap_universal_plugin_id& id)
{
    FILE* file = std::fopen(statePath().c_str(), "wb");
    if (file == nullptr)
        return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    bool opened = false;
    std::string delivered;
    try {
        std::unique_ptr<converter::PluginStateReader> reader = converter::createStateReader(id, String(statePath().c_str()));
        opened = true;
        char buffer[97];
        for (;;) {
            const int64_t got = reader->read(buffer, sizeof buffer);
            FUZZ_CHECK(got >= 0 && got <= int64_t(sizeof buffer));
            if (got == 0)
                break;
            delivered.append(buffer, size_t(got));
            FUZZ_CHECK(delivered.size() <= size);
        }
    } catch (const IOException&) {
        // A header that fails its check, or a file shorter than it says.
    }
    std::remove(statePath().c_str());
    if (std::strcmp(id.abi, "vst3") == 0)
        checkVst3Delivery(data, size, opened, delivered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const clap_universal_plugin_id kIds[] = {{"clap", "com.zelvor.test.gain"},
                                                   {"vst2", "1234"},
                                                   {"vst3", "5A454C564F52565354334741494E0001"}};
    const uint8_t selector = data[0] % 4;
    if (selector != 0) {
        readState(data + 1, size - 1, kIds[selector - 1]);
        return 0;
    }
    MemoryInputStream in(data + 1, size - 1, nullptr, BigEndian);
    try {
        for (;;) {
            const String text = tool_wire::readString(in);
            FUZZ_CHECK(text.length() <= tool_wire::kMaxWireStringUnits);
        }
    } catch (const IOException&) {
        // End of the bytes, a count above the bound, or a malformed body.
    }
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    seeds.addWritten("strings", BigEndian, [](OutputStream& out) {
        out.writeByte(0);
        out.writeString(String("/usr/lib/clap/ZamComp.clap"));
        out.writeString(String("com.zelvor.test.presets"));
    });
    seeds.addWritten("clap-state", BigEndian, [](OutputStream& out) {
        out.writeByte(1);
        out.write("clap", 4);
        out.writeString(String("com.zelvor.test.gain"));
        out.write("state", 5);
    });
    seeds.addWritten("vst2-bank", BigEndian, [](OutputStream& out) {
        out.writeByte(2);
        out.write("CcnK", 4);
        out.writeInt32(152 + 3);
        out.write("FBCh", 4);
        out.writeInt32(1);
        out.writeInt32(1234);
        for (int i = 0; i < 3; ++i)
            out.writeInt32(0);
        for (int i = 0; i < 124; ++i)
            out.writeByte(0);
        out.writeInt32(3);
        out.write("abc", 3);
    });
    // A .vstpreset (little-endian fields): header, a 3-byte "Comp" chunk at 48, the chunk list.
    seeds.addWritten("vst3-preset", LittleEndian, [](OutputStream& out) {
        out.writeByte(3);
        out.write("VST3", 4);
        out.writeInt32(1);
        out.write("5A454C564F52565354334741494E0001", 32);
        out.writeInt64(51);
        out.write("abc", 3);
        out.write("List", 4);
        out.writeInt32(1);
        out.write("Comp", 4);
        out.writeInt64(48);
        out.writeInt64(3);
    });
}
