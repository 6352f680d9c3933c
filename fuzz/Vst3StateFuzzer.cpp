// Fuzzes the VST 3 engine state and ".vstpreset" reading as the host does it: the bytes in a
// buffer of exactly their size behind the SDK's MemoryStream, the host's chunk check
// (findVst3ChunkOutsideBytes), then, when it passes, the SDK's PresetFile::loadPreset into an
// in-memory component and controller that read whatever stream they are handed.
//
// Input: the state's bytes.
// Properties: the check refuses exactly the states that declare a chunk outside their bytes
// (or beyond what a 32-bit stream count reaches); every byte a component or controller reads
// is the state's byte at its place inside the chunk it was handed ("Comp" for the component's
// setState and the controller's setComponentState, "Cont" for the controller's setState),
// never past the chunk's declared size; the sanitizers see any read outside the buffer.

#include <cstring>
#include <vector>

#include "base/core/String.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "support/FuzzTarget.h"
#include "support/Vst3DeclaredChunks.h"
#include "vst3/Vst3PresetChunks.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// What one input holds, for the fakes' checks.
struct Input
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<fuzz::DeclaredVst3Chunk> chunks;
    int32_t reads = 0;
};

// Reads the whole stream in pieces, then once more after a step back, holding each piece against
// the chunk's bytes: the position the stream reports is the place in the chunk.
tresult readChunk(Input& input, IBStream* stream, const char* id)
{
    const fuzz::DeclaredVst3Chunk* chunk = fuzz::findDeclaredVst3Chunk(input.chunks, id);
    FUZZ_CHECK(chunk != nullptr);
    FUZZ_CHECK(stream != nullptr);
    ++input.reads;
    uint8_t piece[13];
    for (int pass = 0; pass < 2; ++pass) {
        for (;;) {
            int64 position = -1;
            FUZZ_CHECK(stream->tell(&position) == kResultOk);
            int32 got = 0;
            const tresult result = stream->read(piece, sizeof piece, &got);
            if (got <= 0)
                break;
            FUZZ_CHECK(got <= int32(sizeof piece));
            FUZZ_CHECK(position >= 0 && position + got <= chunk->size);
            FUZZ_CHECK(std::memcmp(piece, input.data + chunk->offset + position, size_t(got)) == 0);
            if (result != kResultOk)
                break;
        }
        int64 ignored = 0;
        stream->seek(-5, IBStream::kIBSeekCur, &ignored);
    }
    return kResultOk;
}

class FakeComponent : public IComponent
{
public:
    explicit FakeComponent(Input& input) : mInput(input) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(IoMode) override { return kNotImplemented; }
    int32 PLUGIN_API getBusCount(MediaType, BusDirection) override { return 0; }
    tresult PLUGIN_API getBusInfo(MediaType, BusDirection, int32, BusInfo&) override { return kInvalidArgument; }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType, BusDirection, int32, TBool) override { return kInvalidArgument; }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream* state) override { return readChunk(mInput, state, "Comp"); }
    tresult PLUGIN_API getState(IBStream*) override { return kNotImplemented; }

private:
    Input& mInput;
};

class FakeController : public IEditController
{
public:
    explicit FakeController(Input& input) : mInput(input) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    tresult PLUGIN_API setComponentState(IBStream* state) override { return readChunk(mInput, state, "Comp"); }
    tresult PLUGIN_API setState(IBStream* state) override { return readChunk(mInput, state, "Cont"); }
    tresult PLUGIN_API getState(IBStream*) override { return kNotImplemented; }
    int32 PLUGIN_API getParameterCount() override { return 0; }
    tresult PLUGIN_API getParameterInfo(int32, ParameterInfo&) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamStringByValue(ParamID, ParamValue, String128) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) override { return kInvalidArgument; }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized(ParamID) override { return 0; }
    tresult PLUGIN_API setParamNormalized(ParamID, ParamValue) override { return kInvalidArgument; }
    tresult PLUGIN_API setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView(FIDString) override { return nullptr; }

private:
    Input& mInput;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A buffer of exactly the state's size, as the host's loadState holds it.
    std::vector<uint8_t> bytes(data, data + size);
    Input input;
    input.data = bytes.data();
    input.size = bytes.size();
    input.chunks = fuzz::declaredVst3Chunks(input.data, input.size);
    bool allInside = true;
    for (const fuzz::DeclaredVst3Chunk& chunk : input.chunks)
        allInside = allInside && chunk.liesInside(input.size);

    auto* stream = new MemoryStream(bytes.empty() ? nullptr : bytes.data(), TSize(bytes.size()));
    const base::core::String outside = findVst3ChunkOutsideBytes(*stream);
    FUZZ_CHECK(outside.isNull() == allInside);
    if (outside.isNull()) {
        // The class the header names, so that the SDK goes on to the state calls.
        FUID classId;
        if (size >= 40) {
            char text[33] = {};
            std::memcpy(text, data + 8, 32);
            classId.fromString(text);
        }
        FakeComponent component(input);
        FakeController controller(input);
        PresetFile::loadPreset(stream, classId, &component, &controller, nullptr);
    }
    stream->release();
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    // States written by the SDK's own writer: a component chunk, and one with a controller chunk.
    for (int withController = 0; withController < 2; ++withController) {
        FUID id;
        id.fromString("5A454C564F52565354334741494E0001");
        auto* out = new MemoryStream();
        char component[] = "component state bytes";
        char controller[] = "the controller's own";
        auto* componentStream = new MemoryStream(component, TSize(sizeof component));
        auto* controllerStream = withController ? new MemoryStream(controller, TSize(sizeof controller)) : nullptr;
        if (PresetFile::savePreset(out, id, componentStream, controllerStream, nullptr, -1))
            seeds.add(withController ? "component-and-controller" : "component",
                      Bytes(out->getData(), out->getData() + out->getSize()));
        componentStream->release();
        if (controllerStream != nullptr)
            controllerStream->release();
        out->release();
    }
}
