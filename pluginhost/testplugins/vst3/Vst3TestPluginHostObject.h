#pragma once

// The test plug-in's host-object classes (Vst3TestPluginHostObject.cpp), listed by the factory
// after the gain classes.

#include "pluginterfaces/base/ipluginbase.h"

namespace vst3_test_plugin {

// The class info of host-object class index (0 .. kHostObjectClassCount - 1).
Steinberg::tresult hostObjectClassInfo(Steinberg::int32 index, Steinberg::PClassInfo2& info);
// Creates the class when cid names one of the host-object classes: true, with the result in
// result.
bool createHostObjectClass(Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj,
                           Steinberg::tresult& result);

// Called by the factory's getFactoryInfo: the probe of Observations::probeHostOnFactoryInfo.
void probeHostFromOtherThread();

}  // namespace vst3_test_plugin
