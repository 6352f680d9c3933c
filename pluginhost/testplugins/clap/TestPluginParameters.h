#pragma once
// The parameter table of the test plug-in and the conversions between values and texts.
// Pure functions; any thread.
#include <cstdint>

#include "clap/abi/ext/Params.h"

namespace zelvor::testplugin {

struct ParameterDefinition {
    uint32_t id;
    const char* name;
    uint32_t flags;
    double minValue;
    double maxValue;
    double defaultValue;
};

// The parameters of the gain, in index order; null past the end.
const ParameterDefinition* parameterAt(uint32_t index);
// The parameter with that id, or null.
const ParameterDefinition* findParameter(uint32_t id);

// Fills info from the table entry.
void fillParamInfo(const ParameterDefinition& definition, clap_param_info& info);

// NUL-terminated text of a value into buffer (capacity bytes, cut to fit); false when the
// capacity is 0 or the id unknown.
bool valueToText(uint32_t id, double value, char* buffer, uint32_t capacity);
// The value of a text (read up to its NUL or 255 bytes); false when it is not one.
bool textToValue(uint32_t id, const char* text, double& value);

}  // namespace zelvor::testplugin
