#pragma once

// Extension interfaces of the workstation that plug-ins may implement and that the VST 3 SDK
// does not define. Written here from their published ids and method order; the host only calls
// the methods named below, but every method keeps its place in the table, so a plug-in that
// implements an interface finds each call where it expects it.
//
// The ids are given as the SDK's four words; Vst3InterfaceIds.cpp defines them.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"
#include "pslextensions/ipslcontextinfo.h"

namespace zelvor::vst3 {

// Loads a preset file the plug-in understands itself. Implemented by the component.
class IPresetFileLoading : public Steinberg::FUnknown
{
public:
    // path: the file's path as UTF-16; errorText: 128 UTF-16 units the plug-in may fill.
    virtual bool PLUGIN_API loadPresetFile(const Steinberg::Vst::TChar* path,
                                           Steinberg::Vst::TChar* errorText) = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IPresetFileLoading, 0x4CC80877, 0x47B04A83, 0x85A71AD4, 0x9DDE6F72)

// Loads a preset stored inside a container file. Implemented by the component.
class IPresetContainerFileLoading : public Steinberg::FUnknown
{
public:
    virtual bool PLUGIN_API loadPresetFromContainer(const Steinberg::Vst::TChar* containerPath,
                                                    const Steinberg::Vst::TChar* innerPath,
                                                    Steinberg::Vst::TChar* errorText) = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IPresetContainerFileLoading, 0x8B4BC7F6, 0xC3AA493F, 0x872DA5B4, 0xD779DAEB)

// The purpose of the mixer channel the plug-in sits on, and the hardware channels it feeds.
// Implemented by the component.
class IChannelPurposeHandler : public Steinberg::FUnknown
{
public:
    // Never called by the host; holds the first place of the table.
    virtual Steinberg::tresult PLUGIN_API reserved() = 0;
    // purpose: a code 0..8; the texts are the engine's creation texts as UTF-8 (may be empty);
    // reservedText is always null.
    virtual Steinberg::tresult PLUGIN_API setChannelPurpose(Steinberg::int32 purpose,
                                                            const char* firstText,
                                                            const char* reservedText,
                                                            const char* secondText) = 0;
    virtual Steinberg::tresult PLUGIN_API setHardwareChannelMapping(const Steinberg::int32* inputs,
                                                                    Steinberg::int32 inputCount,
                                                                    const Steinberg::int32* outputs,
                                                                    Steinberg::int32 outputCount) = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IChannelPurposeHandler, 0x9EEA720F, 0xC52D4448, 0x89A8EEC1, 0xD266D041)

// Two transport values and two transport flags of the engine, passed on when they change.
// Implemented by the component; called on the audio thread before process.
class ITransportStateHandler : public Steinberg::FUnknown
{
public:
    // Never called by the host; holds the first place of the table.
    virtual Steinberg::tresult PLUGIN_API reserved() = 0;
    // first: true for the transport's value A, false for value B (each 0..32767).
    virtual void PLUGIN_API setValue(bool first, Steinberg::int32 value) = 0;
    virtual void PLUGIN_API setFlagA(bool on) = 0;
    virtual void PLUGIN_API setFlagB(bool on) = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(ITransportStateHandler, 0xCFCB7A3F, 0xA2CE4E79, 0xB17CA6F2, 0x59BFA939)

// Lets a plug-in ask the workstation to start its transport. Implemented by the host object;
// the host does not answer its id from queryInterface, so a plug-in reaches it only through a
// pointer the workstation hands out otherwise.
class ITransportControl : public Steinberg::FUnknown
{
public:
    virtual void PLUGIN_API requestTransportStart() = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(ITransportControl, 0x5A454C56, 0x54524E53, 0x50435452, 0x4C000001)

}  // namespace zelvor::vst3

namespace Presonus {

// The third context-information provider: the begin and end of a change of a channel control
// (a gesture), around setContextInfoValue calls. The installed extension headers stop at the
// second provider; this one is declared from its published id and method order.
class IContextInfoProvider3 : public IContextInfoProvider2
{
public:
    virtual Steinberg::tresult PLUGIN_API beginChanges(Steinberg::FIDString id) = 0;
    virtual Steinberg::tresult PLUGIN_API endChanges(Steinberg::FIDString id) = 0;
    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IContextInfoProvider3, 0x4E31FDF8, 0x6F4448D4, 0xB4EC1461, 0x68A4150F)

}  // namespace Presonus
