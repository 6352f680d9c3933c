#pragma once

// Vst3Host: the one object through which a hosted VST 3 plug-in talks back to the host. Each
// Vst3PluginInstance creates its own and hands it out as the host context of initialize (its
// IHostApplication face), as the controller's component handler and as the editor's plug frame.
// It answers the plug-in's requests (parameter gestures and edits, restarts, dirty state,
// context menus, editor resizes, transport start, channel context information) by calling its
// instance, guarding each against the misuse plug-ins commit in practice (calls from the audio
// thread, edits while a state is loaded, unknown ids, values outside 0..1, nonsense sizes).
// Misuse goes to the instance's misbehaviour reports, once per kind and host; the plug-in gets a
// result code, never an exception.
//
// Ownership: counted with the VST 3 reference count (atomic; every face shares it). The
// instance holds the first reference; the plug-in may hold more and outlive the instance. The
// back link to the instance is not counted: the instance clears it (detach) when its last
// reference goes, and from then on every operation answers as for a missing instance. The host
// owns one shared attribute list (queryInterface for IAttributeList hands it out).
//
// Threads: plug-ins call from any thread (their editor, their workers, the audio thread). The
// host's recursive mutex guards only the link to the instance. An operation takes the mutex,
// reads the link and registers itself as a user of the instance (InstanceUse), then lets go of
// the mutex before it calls the instance or the plug-in: a plug-in that holds a lock of its own
// while it calls the host on one thread, and takes that lock inside a call the host makes on
// another, cannot deadlock against the host's mutex. detach waits until the uses of other
// threads have ended, so the instance stays valid for each use. Edits from a thread other than
// the main thread are posted to the main thread (holding a reference to the host) and run there.

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "base/core/RecursiveMutex.h"
#include "base/core/String.h"
#include "plugin/MisbehaviourOnceFlag.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstpluginterfacesupport.h"
#include "pslextensions/ipslcontextinfo.h"
#include "vst3/Vst3ExtensionInterfaces.h"

class Vst3AttributeList;
class Vst3PluginInstance;

class Vst3Host : public Steinberg::Vst::IHostApplication,
                 public Steinberg::Vst::IPlugInterfaceSupport,
                 public Steinberg::Vst::IComponentHandler,
                 public Steinberg::Vst::IComponentHandler2,
                 public Steinberg::Vst::IComponentHandler3,
                 public Steinberg::IPlugFrame,
                 public zelvor::vst3::ITransportControl,
                 public Presonus::IContextInfoProvider3
{
public:
    // The name the host gives plug-ins (IHostApplication::getName).
    static constexpr const char16_t* kHostName = u"Zelvor Studio";
    // Editor sizes a plug-in may ask for, per side, inclusive.
    static constexpr int32_t kMinViewSide = 10;
    static constexpr int32_t kMaxViewSide = 16000;
    // The host-channel parameters a plug-in reads and moves through context information.
    static constexpr int32_t kHostChannelParameterCount = 12;
    // The key of a host-channel parameter index (0..11), or null.
    static const char* hostChannelParameterKey(int32_t index);
    // The host-channel parameter index of a key, or -1.
    static int32_t hostChannelParameterIndex(Steinberg::FIDString key);

    explicit Vst3Host(Vst3PluginInstance* instance);
    virtual ~Vst3Host();
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    // Main thread, from the instance's last release: operations find no instance from now on.
    // Waits until the operations of other threads that use the instance have returned.
    void detach();

    // FUnknown (every face shares one count). No lock.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IHostApplication. No lock.
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** object) override;

    // IPlugInterfaceSupport. No lock.
    Steinberg::tresult PLUGIN_API isPlugInterfaceSupported(const Steinberg::TUID iid) override;

    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    // IComponentHandler2
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

    // IComponentHandler3
    Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu(Steinberg::IPlugView* view,
                                                               const Steinberg::Vst::ParamID* paramId) override;

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    // ITransportControl
    void PLUGIN_API requestTransportStart() override;

    // IContextInfoProvider, IContextInfoProvider2, IContextInfoProvider3
    Steinberg::tresult PLUGIN_API getContextInfoValue(Steinberg::int32& value, Steinberg::FIDString id) override;
    Steinberg::tresult PLUGIN_API getContextInfoString(Steinberg::Vst::TChar* string, Steinberg::int32 maxCharCount,
                                                       Steinberg::FIDString id) override;
    Steinberg::tresult PLUGIN_API getContextInfoValue(double& value, Steinberg::FIDString id) override;
    Steinberg::tresult PLUGIN_API setContextInfoValue(Steinberg::FIDString id, double value) override;
    Steinberg::tresult PLUGIN_API setContextInfoValue(Steinberg::FIDString id, Steinberg::int32 value) override;
    Steinberg::tresult PLUGIN_API setContextInfoString(Steinberg::FIDString id, Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API beginChanges(Steinberg::FIDString id) override;
    Steinberg::tresult PLUGIN_API endChanges(Steinberg::FIDString id) override;

    Steinberg::Vst::IHostApplication* asHostApplication() { return this; }
    Steinberg::Vst::IComponentHandler* asComponentHandler() { return this; }
    Steinberg::IPlugFrame* asPlugFrame() { return this; }
    zelvor::vst3::ITransportControl* asTransportControl() { return this; }
    Vst3AttributeList* getSharedAttributeList() const { return mSharedAttributes; }
    // Tests: the current reference count.
    Steinberg::uint32 getReferenceCount() const { return mReferences.load(); }

    // The value of a normalized edit as the host passes it on: values outside 0..1 clamped, a
    // value that is not a number taken as 0.
    static double sanitizeEditValue(double value);

private:
    // beginChanges / endChanges of a host-channel parameter key.
    Steinberg::tresult editHostChannelParameter(Steinberg::FIDString id, bool begin);
    // One use of the instance outside the host's mutex (see the class comment). Stack objects
    // only; each thread's uses are chained so detach can leave its own thread's uses out.
    class InstanceUse
    {
    public:
        explicit InstanceUse(Vst3Host& host);
        ~InstanceUse();
        InstanceUse(const InstanceUse&) = delete;
        InstanceUse& operator=(const InstanceUse&) = delete;
        Vst3PluginInstance* get() const { return mInstance; }

    private:
        friend class Vst3Host;
        Vst3Host& mHost;
        Vst3PluginInstance* mInstance;
        const InstanceUse* mOuter;
    };

    enum class EditKind
    {
        Begin,
        Perform,
        End
    };
    Steinberg::tresult edit(EditKind kind, Steinberg::Vst::ParamID id, double value);
    void reportInvalidValue(Vst3PluginInstance& instance, double value);
    static const char* editName(EditKind kind);
    // The vendor of the plug-in's module factory, asked at every call.
    static base::core::String factoryVendor(Vst3PluginInstance& instance);

    std::atomic<Steinberg::uint32> mReferences{1};
    base::core::RecursiveMutex mMutex;
    std::condition_variable_any mUsesEnded;
    int32_t mUses = 0;  // under mMutex
    Vst3PluginInstance* mInstance;
    Vst3AttributeList* mSharedAttributes;

    // One report of each kind per host.
    MisbehaviourOnceFlag mBeginEditOnAudioThread;
    MisbehaviourOnceFlag mBeginEditInvalidId;
    MisbehaviourOnceFlag mBeginEditWhileLoading;
    MisbehaviourOnceFlag mPerformEditInvalidValue;
    MisbehaviourOnceFlag mPerformEditOnAudioThread;
    MisbehaviourOnceFlag mPerformEditInvalidId;
    MisbehaviourOnceFlag mPerformEditWhileLoading;
    MisbehaviourOnceFlag mEndEditOnAudioThread;
    MisbehaviourOnceFlag mEndEditInvalidId;
    MisbehaviourOnceFlag mEndEditWhileLoading;
    MisbehaviourOnceFlag mRestartOnAudioThread;
    MisbehaviourOnceFlag mResizeForeignView;
    MisbehaviourOnceFlag mResizeInvalidSize;
};
