#pragma once

// The factory of the test bundle's copy ZelvorVst3UnicodeTestPlugin.vst3 (Vst3TestPluginModes.h):
// the same classes, described only through IPluginFactory3::getClassInfoUnicode.

#include "pluginterfaces/base/ipluginbase.h"

namespace vst3_test_plugin {

// The factory GetPluginFactory hands out, with one more reference: inner itself, or, when this
// module's file is the copy's, a factory around inner that refuses getClassInfo and
// getClassInfo2 and answers getClassInfoUnicode from inner's class descriptions.
Steinberg::IPluginFactory* exportedFactory(Steinberg::IPluginFactory2* inner);

}  // namespace vst3_test_plugin
