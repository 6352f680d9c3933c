// The test plug-in's state-converter factory (TestPluginFactories.h). Converters keep no state;
// the host calls them from one thread at a time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "TestPluginFactories.h"
#include "TestPluginModes.h"
#include "clap/abi/StateConverterFactory.h"

namespace zelvor::testplugin {

namespace {

// Every descriptor shares the vendor, the version text "1.0" and the description; only the version
// defaults, to `CLAP_VERSION`.
constexpr clap_plugin_state_converter_descriptor describe(const char* id, const char* name,
                                                          clap_universal_plugin_id source,
                                                          clap_universal_plugin_id destination,
                                                          clap_version version = CLAP_VERSION) {
    return clap_plugin_state_converter_descriptor{version, source, destination,  id, name, kVendor, "1.0",
                                                  "Converter of the test plug-in"};
}

// Indices 0 to 6: index 4 repeats the id of index 0, index 5 declares CLAP 0.9.0, and index 6 has
// a null id, which `create` always skips.
const clap_plugin_state_converter_descriptor kDescriptors[] = {
    describe(kClapConverterId, "Old gain to gain", {"clap", kOldGainId}, {"clap", kGainId}),
    describe(kFromVst2ConverterId, "VST 2 gain to gain", {"vst2", kVst2TestId}, {"clap", kGainId}),
    describe(kToVst2ConverterId, "Gain to VST 2 gain", {"clap", kGainId}, {"vst2", kVst2TestId}),
    describe(kOddAbiConverterId, "Foreign gain to gain", {"au", "x"}, {"clap", kGainId}),
    describe(kClapConverterId, "Duplicate", {"clap", kOldGainId}, {"clap", kGainId}),
    describe("com.zelvor.test.convert.old", "Old", {"clap", kOldGainId}, {"clap", kGainId}, clap_version{0, 9, 0}),
    describe(nullptr, "No id", {"clap", kOldGainId}, {"clap", kGainId}),
};
// After the descriptors: index 7 answers null, index 8 is a converter that is never created,
// then the VST 3 converters.
const clap_plugin_state_converter_descriptor kNotCreated =
    describe(kNotCreatedConverterId, "Not created", {"clap", kOldGainId}, {"clap", kGainId});
const clap_plugin_state_converter_descriptor kVst3Descriptors[] = {
    describe(kFromVst3ConverterId, "VST 3 gain to gain", {"vst3", kVst3TestId}, {"clap", kGainId}),
    describe(kToVst3ConverterId, "Gain to VST 3 gain", {"clap", kGainId}, {"vst3", kVst3TestId}),
};
// With 7 descriptors this gives 9 (index 7 answers null, index 8 is `kNotCreated`), and the count
// is 9 + 2 = 11.
constexpr uint32_t kFirstVst3Index = uint32_t(std::size(kDescriptors)) + 2;
constexpr uint32_t kConverterCount = kFirstVst3Index + uint32_t(std::size(kVst3Descriptors));

void destroy(clap_plugin_state_converter* converter) noexcept { delete converter; }

// Truncates to `size - 1` characters and always terminates, e.g. size 4 and "read failed" give
// "rea". A size of 1 gives an empty string.
void putError(char* buffer, size_t size, const char* text) {
    if (buffer == nullptr || size == 0) return;
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
}

// Gathers the whole source into memory until `read` answers 0, then fails on the failing-state
// prefix or writes the state with the suffix appended. Any exception, such as `std::string`
// running out of memory, becomes a false answer with an error text.
bool convertState(clap_plugin_state_converter*, const clap_istream* source, const clap_ostream* destination,
                  char* error, size_t errorSize) noexcept {
    try {
        std::string state;
        char buffer[700];  // not a power of two, so reads and writes straddle the host's buffers
        for (;;) {
            const int64_t got = source->read(source, buffer, sizeof buffer);
            if (got < 0) {
                putError(error, errorSize, "read failed");
                return false;
            }
            if (got == 0) break;
            state.append(buffer, size_t(got));
        }
        // `rfind` from position 0 tests only whether the state starts with `kFailingState`; the
        // same text later in the state does not fail.
        if (state.rfind(kFailingState, 0) == 0) {
            putError(error, errorSize, kConvertFailedMessage);
            return false;
        }
        state += kConvertedSuffix;
        size_t written = 0;
        // Resumes after partial writes; an answer of 0 is a failure, which keeps a stalled stream
        // from looping forever.
        while (written < state.size()) {
            const int64_t put = destination->write(destination, state.data() + written, state.size() - written);
            if (put <= 0) {
                putError(error, errorSize, "write failed");
                return false;
            }
            written += size_t(put);
        }
        return true;
    } catch (...) {
        putError(error, errorSize, "out of memory");
        return false;
    }
}

// Id 1 maps to 101, shifted by -0.3 (0.5 becomes about 0.2). Id 2 has no mapping. Id 3 splits on
// 0.55 (0.5 goes to 103, 0.6 to 104). Any other id gains 100 and keeps its value (7 becomes 107).
bool convertNormalizedValue(clap_plugin_state_converter*, clap_id sourceId, double value, clap_id* destinationId,
                            double* destinationValue) noexcept {
    switch (sourceId) {
    case 1:
        *destinationId = 101;
        *destinationValue = value - 0.3;
        return true;
    case 2:
        return false;
    case 3:
        *destinationId = value < 0.55 ? 103 : 104;
        *destinationValue = value;
        return true;
    default:
        *destinationId = sourceId + 100;
        *destinationValue = value;
        return true;
    }
}

// Plain values never convert, whatever the id.
bool convertPlainValue(clap_plugin_state_converter*, clap_id, double, clap_id*, double*) noexcept { return false; }

uint32_t count(const clap_plugin_state_converter_factory*) noexcept { return kConverterCount; }

const clap_plugin_state_converter_descriptor* getDescriptor(const clap_plugin_state_converter_factory*,
                                                            uint32_t index) noexcept {
    // Indices 0 to 6 come from `kDescriptors`, 8 is `kNotCreated`, 9 and 10 are the VST 3
    // descriptors, and 7 or anything from 11 up answers null.
    if (index < std::size(kDescriptors)) return &kDescriptors[index];
    if (index == kFirstVst3Index - 1) return &kNotCreated;
    if (index >= kFirstVst3Index && index < kConverterCount) return &kVst3Descriptors[index - kFirstVst3Index];
    return nullptr;
}

clap_plugin_state_converter* create(const clap_plugin_state_converter_factory*, const char* converterId) noexcept {
    // The not-created id is refused before the search. A null id is refused too, since `strcmp`
    // needs a string.
    if (converterId == nullptr || std::strcmp(converterId, kNotCreatedConverterId) == 0) return nullptr;
    // Walks both arrays in turn and picks the end that belongs to the current one. The first match
    // wins, so the duplicate at index 4 never supplies its own descriptor.
    for (const auto* list : {std::begin(kDescriptors), std::begin(kVst3Descriptors)}) {
        const auto* end = list == std::begin(kDescriptors) ? std::end(kDescriptors) : std::end(kVst3Descriptors);
        for (const auto* descriptor = list; descriptor != end; ++descriptor) {
            if (descriptor->id == nullptr || std::strcmp(descriptor->id, converterId) != 0) continue;
            // `nothrow` makes an allocation failure answer null instead of throwing out of a
            // `noexcept` function. The converter carries no data of its own, only the descriptor
            // and the function table.
            return new (std::nothrow) clap_plugin_state_converter{
                descriptor, nullptr, &destroy, &convertState, &convertNormalizedValue, &convertPlainValue};
        }
    }
    return nullptr;
}

const clap_plugin_state_converter_factory kFactory = {&count, &getDescriptor, &create};

}  // namespace

const void* stateConverterFactory() {
    // Only the variable's presence is checked, so any value, set at all, hides the factory.
    return std::getenv(kNoFactoriesVariable) != nullptr ? nullptr : &kFactory;
}

}  // namespace zelvor::testplugin
