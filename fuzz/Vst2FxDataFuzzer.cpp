// Fuzzes the reader of VST 2 program and bank files (fxp / fxb, both byte orders, the instance
// state) against an in-memory effect that checks what the host hands it.
//
// Input: byte 0 bit 0 makes the effect a chunk plug-in, bit 1 makes it refuse to begin loading a
// bank; the rest is the file.
// Properties: reading fails only with IOException (EOSException included); the program bracket
// is closed on every path; every parameter index handed to the effect is one it has; a chunk
// handed to it is never larger than the file; a load that fails leaves the effect's state as it
// was (no parameter, program, program name or chunk set); nothing is allocated beyond a bound
// of the file's size (the sanitizers see the rest).

#include <cstring>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/String.h"
#include "support/FuzzTarget.h"
#include "vst2/Vst2Plugin.h"
#include "vst2/Vst2PluginInstance.h"

using namespace base::core;

namespace {

constexpr int32_t kParams = 3;
constexpr int32_t kPrograms = 3;

struct FakeEffect
{
    vst2::AEffect effect{};
    int32_t open = 0;  // program brackets open
    int64_t lastChunk = 0;
    int32_t program = 0;
    float values[kParams] = {};
    char chunk[16] = "fuzzing chunk";
    bool refuseBank = false;
    int32_t stateChanges = 0;  // calls that set a parameter, a program, a program name or a chunk
};

FakeEffect* fake(vst2::AEffect* effect)
{
    return static_cast<FakeEffect*>(effect->object);
}

intptr_t dispatcher(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    FakeEffect& f = *fake(effect);
    switch (opcode) {
    case vst2::effBeginSetProgram:
        ++f.open;
        return 1;
    case vst2::effEndSetProgram:
        --f.open;
        return 1;
    case vst2::effBeginLoadBank:
        return f.refuseBank ? -1 : 0;
    case vst2::effSetChunk:
        ++f.stateChanges;
        f.lastChunk = value;
        if (value > 0)
            std::memcpy(f.chunk, ptr, value < 16 ? static_cast<size_t>(value) : 16);
        return 1;
    case vst2::effGetChunk:
        *static_cast<void**>(ptr) = f.chunk;
        return sizeof(f.chunk);
    case vst2::effSetProgram:
        FUZZ_CHECK(value >= 0 && value < kPrograms);
        ++f.stateChanges;
        f.program = static_cast<int32_t>(value);
        return 0;
    case vst2::effGetProgram:
        return f.program;
    case vst2::effSetProgramName:
        FUZZ_CHECK(std::memchr(ptr, '\0', 29) != nullptr);
        ++f.stateChanges;
        return 0;
    default:
        (void)index;
        return 0;
    }
}

void setParameter(vst2::AEffect* effect, int32_t index, float value)
{
    FUZZ_CHECK(index >= 0 && index < kParams);
    ++fake(effect)->stateChanges;
    fake(effect)->values[index] = value;
}

float getParameter(vst2::AEffect* effect, int32_t index)
{
    return index >= 0 && index < kParams ? fake(effect)->values[index] : 0.0f;
}

// An instance around the fake effect; the module is never loaded.
struct Harness
{
    FakeEffect fake;
    SmartPtr<Vst2Plugin> module;
    SmartPtr<Vst2PluginInstance> instance;

    explicit Harness(bool chunks)
    {
        vst2::AEffect& e = fake.effect;
        e.magic = vst2::kEffectMagic;
        e.dispatcher = &dispatcher;
        e.setParameter = &setParameter;
        e.getParameter = &getParameter;
        e.numParams = kParams;
        e.numPrograms = kPrograms;
        e.flags = chunks ? vst2::effFlagsProgramChunks : 0;
        e.uniqueID = 0x5A467A7A;
        e.object = &fake;
        module = new Vst2Plugin(nullptr, String("fuzz.so"));
        instance = new Vst2PluginInstance(nullptr, module.get(), 1, SmartPtr<Plugin>(module.get()), 0, 44100, 256,
                                          false, 0, String(), String());
        instance->setUp(&e);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Harness harness((data[0] & 1) != 0);
    harness.fake.refuseBank = (data[0] & 2) != 0;
    const FakeEffect before = harness.fake;
    MemoryInputStream in(data + 1, size - 1);
    bool failed = false;
    try {
        harness.instance->readFxData(in);
    } catch (const IOException&) {
        failed = true;
    }
    FUZZ_CHECK(harness.fake.open == 0);
    FUZZ_CHECK(harness.fake.lastChunk <= static_cast<int64_t>(size));
    if (failed) {
        const FakeEffect& after = harness.fake;
        FUZZ_CHECK(after.stateChanges == before.stateChanges);
        FUZZ_CHECK(after.program == before.program);
        FUZZ_CHECK(std::memcmp(after.values, before.values, sizeof after.values) == 0);
        FUZZ_CHECK(std::memcmp(after.chunk, before.chunk, sizeof after.chunk) == 0);
    }
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    for (int chunks = 0; chunks < 2; ++chunks) {
        Harness harness(chunks != 0);
        const uint8_t flag = static_cast<uint8_t>(chunks);
        seeds.addWritten(chunks ? "chunk-bank" : "parameter-bank", BigEndian,
                         [&](OutputStream& out) { harness.instance->writeFxBank(out); }, {flag});
        seeds.addWritten(chunks ? "chunk-program" : "parameter-program", BigEndian,
                         [&](OutputStream& out) { harness.instance->writeFxProgram(out); }, {flag});
    }
}
