/*
 * Implements the host object a VST 3 plug-in calls back into: it answers interface queries and
 * turns parameter edits, restart requests, view resizes and context-information calls into calls
 * on the owning Vst3PluginInstance, reporting misbehaviour through per-kind flags. Each call that
 * needs the instance opens an InstanceUse, which reads the instance pointer under mMutex and
 * counts itself in mUses. detach clears the pointer and waits for those uses to end, so afterwards
 * every call finds a null instance and answers without touching it. Edits made off the main thread
 * are reposted to it, and the object deletes itself when its reference count falls from 1 to 0.
 */
#include "vst3/Vst3Host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "host/PluginHost.h"
#include "plugin/StateChangeFlags.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The innermost use of an instance on this thread (a chain through the uses' mOuter links).
thread_local const void* tInnermostUse = nullptr;

// Index i is host channel parameter i: 0 volume, 1 pan, 2 mute, 3 solo, 4 to 11 the eight send
// levels; the value conversions below branch on these positions.
constexpr const char* kHostChannelKeys[Vst3Host::kHostChannelParameterCount] = {
    "volume",     "pan",        "mute",       "solo",       "sendlevel0", "sendlevel1",
    "sendlevel2", "sendlevel3", "sendlevel4", "sendlevel5", "sendlevel6", "sendlevel7"};

// The cube root of 2 as the workstation's mixer writes it (16 significant digits).
constexpr double kVolumeScale = 1.259921049894873;
// setContextInfoValue raises a level to this power to take its cube root, undoing the cubing done
// in getContextInfoValue.
constexpr double kCubeRootExponent = 0.3333333333333333;

bool sameKey(FIDString key, const char* wanted)
{
    // A null key never matches, so every key lookup below treats a null id as unknown.
    return key != nullptr && std::strcmp(key, wanted) == 0;
}

// "%g", with ".0" when the text holds no ".".
String formatValue(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    // For example 3 prints as "3" and becomes "3.0", while 0.5 stays "0.5"; the strncat limit
    // keeps the result inside the 64-byte buffer.
    if (std::strchr(text, '.') == nullptr)
        std::strncat(text, ".0", sizeof(text) - std::strlen(text) - 1);
    return String(text);
}

String formatPointer(const void* pointer)
{
    char text[32];
    // Always sixteen uppercase hex digits after 0x, zero-padded, so a pointer 0x1F0 prints as
    // 0x00000000000001F0.
    std::snprintf(text, sizeof(text), "0x%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return String(text);
}

// Whether queryInterface answers the id (its table, in its order).
bool answersInterface(const TUID iid)
{
    // Backs isPlugInterfaceSupported with the same ids queryInterface answers from its own table;
    // the run loop, which queryInterface hands on to the instance, is not among them.
    return vst3IsIid(iid, IAttributeList::iid) || vst3IsIid(iid, IPlugInterfaceSupport::iid) ||
           vst3IsIid(iid, IComponentHandler::iid) || vst3IsIid(iid, IComponentHandler2::iid) ||
           vst3IsIid(iid, IComponentHandler3::iid) || vst3IsIid(iid, IHostApplication::iid) ||
           vst3IsIid(iid, Presonus::IContextInfoProvider::iid) ||
           vst3IsIid(iid, Presonus::IContextInfoProvider2::iid) ||
           vst3IsIid(iid, Presonus::IContextInfoProvider3::iid) || vst3IsIid(iid, FUnknown::iid) ||
           vst3IsIid(iid, IPlugFrame::iid);
}

}  // namespace

// ---- Keys --------------------------------------------------------------------------------------

const char* Vst3Host::hostChannelParameterKey(int32_t index)
{
    // Any index outside 0 to 11, negatives included, gives null instead of reading past the table.
    return index >= 0 && index < kHostChannelParameterCount ? kHostChannelKeys[index] : nullptr;
}

int32_t Vst3Host::hostChannelParameterIndex(FIDString key)
{
    // Linear search over the twelve keys; an unknown or null key gives -1, which each caller
    // answers with kNotImplemented or, for the integer setter, checks against "selected" first.
    for (int32_t i = 0; i < kHostChannelParameterCount; ++i)
        if (sameKey(key, kHostChannelKeys[i]))
            return i;
    return -1;
}

double Vst3Host::sanitizeEditValue(double value)
{
    // NaN is caught before the clamp because std::clamp would hand NaN straight back; 1.5 becomes
    // 1.0 and -0.2 becomes 0.0.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// ---- Life cycle and the instance link ----------------------------------------------------------

Vst3Host::Vst3Host(Vst3PluginInstance* instance) : mInstance(instance), mSharedAttributes(new Vst3AttributeList) {}

Vst3Host::~Vst3Host()
{
    // The member is cleared before the release so nothing reaches the list through it once the
    // host has given up its reference.
    if (Vst3AttributeList* list = mSharedAttributes) {
        mSharedAttributes = nullptr;
        list->release();
    }
}

void Vst3Host::detach()
{
    // This thread's own uses (a plug-in call that led to the instance's last release) cannot
    // end while it waits here: they are left out.
    int32_t ownUses = 0;
    // Walks this thread's chain of open uses and counts those on this host, so the wait below does
    // not block on uses further up this same thread's stack, which could never end.
    for (auto* use = static_cast<const InstanceUse*>(tInnermostUse); use != nullptr; use = use->mOuter)
        if (&use->mHost == this)
            ++ownUses;
    std::unique_lock<base::core::RecursiveMutex> lock(mMutex);
    // Cleared under the lock: any InstanceUse built after this point reads null, so the wait only
    // has to outlast uses already open.
    mInstance = nullptr;
    // Woken by each InstanceUse destructor's notify_all; returns once only this thread's own uses
    // are still counted.
    mUsesEnded.wait(lock, [&] { return mUses <= ownUses; });
}

Vst3Host::InstanceUse::InstanceUse(Vst3Host& host)
    : mHost(host), mOuter(static_cast<const InstanceUse*>(tInnermostUse))
{
    // Reading mInstance and raising the count under one lock means detach either counts this use
    // or this use reads null.
    std::lock_guard<base::core::RecursiveMutex> lock(host.mMutex);
    mInstance = host.mInstance;
    ++host.mUses;
    // Pushes this use onto the thread's chain; mOuter restores the previous head when it ends, so
    // uses must end in reverse order of creation, as scoped objects do.
    tInnermostUse = this;
}

Vst3Host::InstanceUse::~InstanceUse()
{
    // The chain is restored before the count drops, so when detach wakes this thread no longer
    // lists this use.
    tInnermostUse = mOuter;
    std::lock_guard<base::core::RecursiveMutex> lock(mHost.mMutex);
    --mHost.mUses;
    mHost.mUsesEnded.notify_all();
}

// ---- FUnknown ----------------------------------------------------------------------------------

tresult PLUGIN_API Vst3Host::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    void* answer = nullptr;
    // The attribute list is a separate object: its own count is raised, not the host's, and the
    // plug-in later releases the list rather than the host.
    if (vst3IsIid(iid, IAttributeList::iid)) {
        mSharedAttributes->addRef();
        *object = static_cast<IAttributeList*>(mSharedAttributes);
        return kResultOk;
    }
    // One IContextInfoProvider3 pointer answers all three provider ids, and FUnknown is cast
    // through IHostApplication so that one base is chosen unambiguously.
    if (vst3IsIid(iid, IPlugInterfaceSupport::iid))
        answer = static_cast<IPlugInterfaceSupport*>(this);
    else if (vst3IsIid(iid, IComponentHandler::iid))
        answer = static_cast<IComponentHandler*>(this);
    else if (vst3IsIid(iid, IComponentHandler2::iid))
        answer = static_cast<IComponentHandler2*>(this);
    else if (vst3IsIid(iid, IComponentHandler3::iid))
        answer = static_cast<IComponentHandler3*>(this);
    else if (vst3IsIid(iid, IHostApplication::iid))
        answer = static_cast<IHostApplication*>(this);
    else if (vst3IsIid(iid, Presonus::IContextInfoProvider::iid) ||
             vst3IsIid(iid, Presonus::IContextInfoProvider2::iid) ||
             vst3IsIid(iid, Presonus::IContextInfoProvider3::iid))
        answer = static_cast<Presonus::IContextInfoProvider3*>(this);
    else if (vst3IsIid(iid, FUnknown::iid))
        answer = static_cast<FUnknown*>(static_cast<IHostApplication*>(this));
    else if (vst3IsIid(iid, IPlugFrame::iid))
        answer = static_cast<IPlugFrame*>(this);
    else if (vst3IsIid(iid, Steinberg::Linux::IRunLoop::iid)) {
        // The view asks its frame for the run loop (Linux): the instance's, served by the main
        // loop. Its own queryInterface adds the reference it hands out.
        // Answered on the main thread only: the loop belongs to it (it refuses registrations
        // from other threads) and is released there, so it cannot go in between.
        try {
            // The use keeps the instance from being detached while the loop is fetched; an
            // exception leaves answer null, so the query ends in kNoInterface.
            InstanceUse use(*this);
            if (use.get() != nullptr && use.get()->getHost() != nullptr &&
                use.get()->getHost()->isMainThread()) {
                if (FUnknown* loop = use.get()->getRunLoop())
                    return loop->queryInterface(iid, object);
            }
        } catch (...) {
        }
    }
    // Also reached when the run-loop branch did not hand the query on: not on the main thread, no
    // instance, no host or no loop.
    if (answer == nullptr) {
        *object = nullptr;
        return kNoInterface;
    }
    // The reference handed out is the host's own, matching the release the plug-in makes when
    // done.
    addRef();
    *object = answer;
    return kResultOk;
}

uint32 PLUGIN_API Vst3Host::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3Host::release()
{
    // A plug-in that releases more than it took must not free the object twice.
    uint32 current = mReferences.load();
    // The compare-exchange loop never goes below 0: a release on a count already at 0 returns 0
    // and changes nothing.
    do {
        if (current == 0)
            return 0;
    } while (!mReferences.compare_exchange_weak(current, current - 1));
    // current holds the value before this decrement, so 1 means this call took the last reference.
    if (current == 1) {
        delete this;
        return 0;
    }
    return current - 1;
}

// ---- IHostApplication and IPlugInterfaceSupport --------------------------------------------------

tresult PLUGIN_API Vst3Host::getName(String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    const std::u16string text(kHostName);
    // String128 holds 128 units: at most 127 are copied so the terminator always fits, and a
    // longer name is cut.
    const size_t units = std::min<size_t>(text.size(), 127);
    std::memcpy(name, text.data(), units * sizeof(char16_t));
    name[units] = 0;
    return kResultOk;
}

tresult PLUGIN_API Vst3Host::createInstance(TUID cid, TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    *object = nullptr;
    // Only when class id and interface id both name the same one of these two types is an object
    // made; any other pair answers kResultFalse with the object left null.
    if (vst3IsIid(cid, IMessage::iid) && vst3IsIid(iid, IMessage::iid)) {
        *object = static_cast<IMessage*>(new Vst3Message);
        return kResultOk;
    }
    if (vst3IsIid(cid, IAttributeList::iid) && vst3IsIid(iid, IAttributeList::iid)) {
        *object = static_cast<IAttributeList*>(new Vst3AttributeList);
        return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API Vst3Host::isPlugInterfaceSupported(const TUID iid)
{
    return answersInterface(iid) ? kResultOk : kResultFalse;
}

// ---- The guarded edit path -----------------------------------------------------------------------

const char* Vst3Host::editName(EditKind kind)
{
    // End has no return of its own: it, and any value outside the enum, reaches the final return
    // and reads endEdit.
    switch (kind) {
    case EditKind::Begin:
        return "beginEdit";
    case EditKind::Perform:
        return "performEdit";
    case EditKind::End:
        break;
    }
    return "endEdit";
}

void Vst3Host::reportInvalidValue(Vst3PluginInstance& instance, double value)
{
    instance.reportMisbehaviour(mPerformEditInvalidValue,
                                (StringBuilder() << "IComponentHandler::performEdit() was called with an invalid value: "
                                                 << formatValue(value) << " the value must be normalized, [0..1]")
                                    .toString());
}

tresult Vst3Host::edit(EditKind kind, ParamID id, double value)
{
    // Every step below runs with the use open, so the instance cannot be detached while edit
    // reports to it or forwards the edit.
    InstanceUse use(*this);
    Vst3PluginInstance* instance = use.get();
    // A detached host drops edits but answers success, so the plug-in's call does not fail.
    if (instance == nullptr)
        return kResultOk;
    // The negated range test also catches NaN, which fails both comparisons; 1.2 is reported and
    // passed on as 1.0.
    if (kind == EditKind::Perform && !(value >= 0.0 && value <= 1.0)) {
        reportInvalidValue(*instance, value);
        // A value that is not a number is passed on as 0: no parameter holds a NaN.
        value = sanitizeEditValue(value);
    }
    // The text is built only for the first report of its kind: a plug-in that edits from its
    // audio thread does so on every block.
    auto& onAudioThread = kind == EditKind::Perform ? mPerformEditOnAudioThread
                          : kind == EditKind::Begin ? mBeginEditOnAudioThread
                                                    : mEndEditOnAudioThread;
    // This check runs on the calling thread, before any repost, so it sees the thread the plug-in
    // actually used.
    if (instance->isOnAudioThread() && !onAudioThread.isReported()) {
        StringBuilder text;
        text << "IComponentHandler::" << editName(kind);
        if (kind == EditKind::Perform)
            text << "(" << static_cast<uint32_t>(id) << ", " << formatValue(value);
        else
            text << "()";
        text << " was called on the AudioThread while it should be called on the MainThread! This is really bad "
                "and can cause audio drop outs.";
        instance->reportMisbehaviour(onAudioThread, text.toString());
    }
    PluginHost* pluginHost = instance->getHost();
    if (pluginHost == nullptr)
        return kResultOk;  // no main loop to run the edit on (an instance of the tools)
    if (!pluginHost->isMainThread()) {
        // The rest runs on the main thread; the posted call keeps the host alive.
        addRef();
        // The deleter calls release instead of delete, balancing the addRef above once the posted
        // function and all its copies are gone.
        std::shared_ptr<Vst3Host> self(this, [](Vst3Host* host) { host->release(); });
        // The value was already sanitized, so the reposted call neither reports it as invalid
        // again nor forwards a value outside 0 to 1.
        pluginHost->asyncExecFunction([self, kind, id, value] { self->edit(kind, id, value); });
        return kResultOk;
    }
    // Edits that arrive while a preset or an undo step is being restored are reported and dropped,
    // yet still answer kResultOk.
    if (instance->isLoadingPreset() || instance->undoHistoryIsRestoring()) {
        MisbehaviourOnceFlag& flag = kind == EditKind::Begin     ? mBeginEditWhileLoading
                                     : kind == EditKind::Perform ? mPerformEditWhileLoading
                                                                 : mEndEditWhileLoading;
        instance->reportMisbehaviour(flag, (StringBuilder() << "IComponentHandler::" << editName(kind)
                                                            << "() was called during IComponent::setState(), ignoring")
                                               .toString());
        return kResultOk;
    }
    const int32_t index = instance->getParameterIndexForId(id);
    // A negative index means the id belongs to none of the instance's parameters; the edit is
    // refused with kInvalidArgument.
    if (index < 0) {
        MisbehaviourOnceFlag& flag = kind == EditKind::Begin     ? mBeginEditInvalidId
                                     : kind == EditKind::Perform ? mPerformEditInvalidId
                                                                 : mEndEditInvalidId;
        instance->reportMisbehaviour(flag,
                                     (StringBuilder() << "IComponentHandler::" << editName(kind)
                                                      << "() was called with an invalid parameter ID: "
                                                      << static_cast<uint32_t>(id))
                                         .toString(),
                                     true);
        return kInvalidArgument;
    }
    // Each kind maps to one instance call that receives both the parameter's index and the
    // plug-in's own id.
    switch (kind) {
    case EditKind::Begin:
        instance->pluginBeginEditParameter(index, id);
        break;
    case EditKind::Perform:
        instance->pluginChangedNormalizedValue(index, id, value);
        break;
    case EditKind::End:
        instance->pluginEndEditParameter(index, id);
        break;
    }
    return kResultOk;
}

tresult PLUGIN_API Vst3Host::beginEdit(ParamID id)
{
    // No exception from edit crosses back into the plug-in; any of them becomes kInternalError.
    try {
        return edit(EditKind::Begin, id, 0.0);
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::performEdit(ParamID id, ParamValue valueNormalized)
{
    try {
        return edit(EditKind::Perform, id, valueNormalized);
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::endEdit(ParamID id)
{
    try {
        return edit(EditKind::End, id, 0.0);
    } catch (...) {
        return kInternalError;
    }
}

// ---- Restart, dirty state, editor requests ---------------------------------------------------------

tresult PLUGIN_API Vst3Host::restartComponent(int32 flags)
{
    try {
        InstanceUse use(*this);
        Vst3PluginInstance* instance = use.get();
        if (instance == nullptr)
            return kResultFalse;
        // A call from the audio thread is reported but still carried out below.
        if (instance->isOnAudioThread() && !mRestartOnAudioThread.isReported())
            instance->reportMisbehaviour(mRestartOnAudioThread,
                                         String("IComponentHandler::restartComponent() cannot be called from the audio thread"));
        // kReloadComponent counts as every flag below: with it set, all six instance updates run,
        // and parameterListChanged is told it is a reload.
        const bool reload = (flags & kReloadComponent) != 0;
        if (reload || (flags & kIoChanged) != 0)
            instance->ioBusesChanged();
        if (reload || (flags & kLatencyChanged) != 0)
            instance->latencyChanged();
        if (reload || (flags & kIoTitlesChanged) != 0)
            instance->markStateChanged(StateChangeFlags::IoBusNames);
        if (reload || (flags & kParamTitlesChanged) != 0)
            instance->parameterNameOrDefaultValueChanged();
        if (reload || (flags & kParamValuesChanged) != 0)
            instance->parameterValuesChanged(true);
        if (reload || (flags & kMidiCCAssignmentChanged) != 0)
            instance->parameterListChanged(reload);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::setDirty(TBool state)
{
    try {
        InstanceUse use(*this);
        // Only a change to dirty is passed on; false, a detached host or an exception all still
        // answer kResultOk.
        if (state && use.get() != nullptr)
            use.get()->modified();
    } catch (...) {
    }
    return kResultOk;
}

tresult PLUGIN_API Vst3Host::requestOpenEditor(FIDString)
{
    // The plug-in's request to open an editor is refused whatever name it gives.
    return kResultFalse;
}

tresult PLUGIN_API Vst3Host::startGroupEdit()
{
    // Group edits are accepted as no-ops; the edits inside them arrive one by one through edit.
    return kResultOk;
}

tresult PLUGIN_API Vst3Host::finishGroupEdit()
{
    return kResultOk;
}

IContextMenu* PLUGIN_API Vst3Host::createContextMenu(IPlugView*, const ParamID* paramId)
{
    // A menu is only built for one given parameter; with no id pointer nothing is made.
    if (paramId == nullptr)
        return nullptr;
    try {
        InstanceUse use(*this);
        return use.get() != nullptr ? use.get()->createParameterContextMenu(*paramId) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API Vst3Host::resizeView(IPlugView* view, ViewRect* newSize)
{
    try {
        InstanceUse use(*this);
        Vst3PluginInstance* instance = use.get();
        if (instance == nullptr)
            return kResultOk;
        IPlugView* expected = instance->getPlugView();
        // A null view, or any view other than the instance's current one, is refused before the
        // size is looked at.
        if (view == nullptr || view != expected) {
            instance->reportMisbehaviour(
                mResizeForeignView,
                (StringBuilder() << "IPlugFrame::resizeView() was called with a view pointer different than expected: "
                                 << formatPointer(view) << " != " << formatPointer(expected))
                    .toString());
            return kInvalidArgument;
        }
        if (newSize == nullptr)
            return kInvalidArgument;
        // In 64 bits: a hostile rectangle cannot overflow the difference.
        const int64_t width = int64_t(newSize->right) - newSize->left;
        // For example left 10 and right 810 give a width of 800; width and height must each lie
        // between kMinViewSide and kMaxViewSide.
        const int64_t height = int64_t(newSize->bottom) - newSize->top;
        if (width < kMinViewSide || width > kMaxViewSide || height < kMinViewSide || height > kMaxViewSide) {
            instance->reportMisbehaviour(mResizeInvalidSize,
                                         (StringBuilder() << "IPlugFrame::resizeView() was called with invalid new size: "
                                                          << std::to_string(width) << "x" << std::to_string(height))
                                             .toString());
            return kInvalidArgument;
        }
        // The window is resized first, then the view is told its new size as a rectangle at the
        // origin; onSize's answer is not looked at and the call answers kResultOk.
        instance->requestWindowResize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        ViewRect rect(0, 0, static_cast<int32>(width), static_cast<int32>(height));
        vst3Call([&] { return view->onSize(&rect); });
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

void PLUGIN_API Vst3Host::requestTransportStart()
{
    try {
        InstanceUse use(*this);
        if (use.get() != nullptr)
            use.get()->requestTransportAction(TransportActionRequestType::Start);
    } catch (...) {
    }
}

// ---- Context information --------------------------------------------------------------------------

String Vst3Host::factoryVendor(Vst3PluginInstance& instance)
{
    // Any missing link (no module, no factory, or getFactoryInfo not answering kResultOk) gives an
    // empty text.
    Vst3Plugin* module = instance.getVst3Module();
    IPluginFactory* factory = module != nullptr ? module->getFactory() : nullptr;
    if (factory == nullptr)
        return String();
    PFactoryInfo info{};
    if (vst3Call([&] { return factory->getFactoryInfo(&info); }) != kResultOk)
        return String();
    // The plug-in's text may lack its terminator.
    return String(info.vendor, static_cast<int32_t>(strnlen(info.vendor, sizeof(info.vendor))));
}

tresult PLUGIN_API Vst3Host::getContextInfoValue(int32& value, FIDString id)
{
    // These three keys are answered without an instance, so they still work after detach.
    if (sameKey(id, "type") || sameKey(id, "indexMode")) {
        value = 0;
        return kResultOk;
    }
    if (sameKey(id, "visibility")) {
        value = 1;
        return kResultOk;
    }
    try {
        InstanceUse use(*this);
        Vst3PluginInstance* instance = use.get();
        if (instance == nullptr)
            return kResultFalse;
        if (sameKey(id, "index")) {
            value = instance->getChannelIndex();
        } else if (sameKey(id, "color")) {
            // color is read as 0x00RRGGBB. For 0x123456 the two vendors named below get 0x123456FF
            // (red, green, blue, then full alpha), and every other plug-in gets 0xFF563412 (alpha,
            // blue, green, red).
            const uint32_t color = static_cast<uint32_t>(instance->getChannelColor());
            const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
            const String vendor = factoryVendor(*instance);
            // The vendor text must match one of the two names exactly; any other text, an empty
            // one included, takes the second layout.
            const bool rgba = vendor == String("SSL") || vendor == String("Harrison Audio");
            value = static_cast<int32>(rgba ? (r << 24) | (g << 16) | (b << 8) | 0xFFu
                                            : 0xFF000000u | (b << 16) | (g << 8) | r);
        } else if (sameKey(id, "sendcount")) {
            value = instance->getReceivedHostSendCount();
        } else if (sameKey(id, "selected")) {
            value = instance->isChannelSelected() ? 1 : 0;
        } else if (sameKey(id, "focused")) {
            value = instance->isCursorChannel() ? 1 : 0;
        } else if (const int32_t index = hostChannelParameterIndex(id); index >= 0) {
            const double applied = instance->getAppliedHostParameterValue(static_cast<uint32_t>(index));
            // A channel parameter read as an integer is 1 only when its value truncates to
            // nonzero: 1.0 gives 1, while 0.7, NaN and infinities give 0.
            value = std::isfinite(applied) && std::trunc(applied) != 0.0 ? 1 : 0;
        } else {
            return kNotImplemented;
        }
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::getContextInfoString(TChar* string, int32 maxCharCount, FIDString id)
{
    // Only "name" and "id" are known; any other key is answered before the buffer is checked.
    const bool name = sameKey(id, "name");
    if (!name && !sameKey(id, "id"))
        return kNotImplemented;
    // A count of 0 or less leaves no room even for the terminator: nothing is written.
    if (string == nullptr || maxCharCount <= 0)
        return kInvalidArgument;
    try {
        InstanceUse use(*this);
        Vst3PluginInstance* instance = use.get();
        if (instance == nullptr)
            return kResultFalse;
        const String text = name ? instance->getChannelName() : instance->getChannelId();
        // maxCharCount counts UTF-16 units of 2 bytes each, so 128 units allow 256 bytes; the
        // product is taken in 64 bits and capped just below INT32_MAX so it cannot overflow.
        const int32_t bytes = static_cast<int32_t>(std::min<int64_t>(int64_t(maxCharCount) * 2, INT32_MAX - 1));
        try {
            text.toCharArray(reinterpret_cast<char*>(string), bytes, &base::core::TextEncoding::UTF16LE);
        } catch (...) {
            // A failed conversion still leaves an empty terminated string, and the call answers
            // kResultOk.
            string[0] = 0;
        }
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::getContextInfoValue(double& value, FIDString id)
{
    // maxVolume 2.0 is what the volume conversion below gives at 1.0, and maxSendlevel 1.0 what a
    // send gives at 1.0.
    if (sameKey(id, "maxVolume")) {
        value = 2.0;
        return kResultOk;
    }
    if (sameKey(id, "maxSendlevel")) {
        value = 1.0;
        return kResultOk;
    }
    const int32_t index = hostChannelParameterIndex(id);
    if (index < 0)
        return kNotImplemented;
    try {
        InstanceUse use(*this);
        Vst3PluginInstance* instance = use.get();
        if (instance == nullptr)
            return kResultFalse;
        const double v = instance->getAppliedHostParameterValue(static_cast<uint32_t>(index));
        // Volume is (v times the cube root of 2) cubed, which is 2v³: v 0.5 gives 0.25 and v 1
        // gives 2.0. Sends (index 4 and up) are v³, so 0.5 gives 0.125; pan, mute and solo pass
        // unchanged.
        if (index == 0) {
            const double x = v * kVolumeScale;
            value = x * (x * x);
        } else if (index >= 4) {
            value = v * (v * v);
        } else {
            value = v;
        }
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::setContextInfoValue(FIDString id, double value)
{
    const int32_t index = hostChannelParameterIndex(id);
    if (index < 0)
        return kNotImplemented;
    double converted;
    // The inverse of the double getter: volume 0.25 has cube root 0.63, divided by 1.26 back to
    // 0.5, and a send of 0.125 gives 0.5. Results are clamped to 0 to 1, so a volume of 8 (root 2,
    // then 1.59) is stored as 1.0.
    if (index == 0 || index >= 4) {
        // Negative levels are refused; a NaN passes this test, and the NaN that pow gives is
        // turned into 0 below.
        if (value < 0.0)
            return kInvalidArgument;
        const double root = std::pow(value, kCubeRootExponent);
        converted = index == 0 ? root / kVolumeScale : root;
        converted = std::isnan(converted) ? 0.0 : std::clamp(converted, 0.0, 1.0);
    } else {
        // Pan, mute and solo are already 0..1; a value that is not a number is refused too.
        if (!(value >= 0.0 && value <= 1.0))
            return kInvalidArgument;
        converted = value;
    }
    try {
        InstanceUse use(*this);
        if (use.get() == nullptr)
            return kResultFalse;
        // The instance receives the converted 0 to 1 value, not the level the plug-in sent.
        use.get()->updateHostParameter(index, converted);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::setContextInfoValue(FIDString id, int32 value)
{
    // For "selected" only 1 acts: 0 or any other value is accepted and ignored, so a channel is
    // never deselected through this call.
    const bool selected = sameKey(id, "selected");
    const int32_t index = hostChannelParameterIndex(id);
    if (!selected && index < 0)
        return kNotImplemented;
    try {
        InstanceUse use(*this);
        Vst3PluginInstance* instance = use.get();
        if (instance == nullptr)
            return kResultFalse;
        if (selected) {
            if (value == 1)
                instance->selectMixerChannel();
        } else {
            // Integer writes to channel parameters act as switches: any nonzero value stores 1.0
            // and 0 stores 0.0, whatever the parameter.
            instance->updateHostParameter(index, value != 0 ? 1.0 : 0.0);
        }
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::setContextInfoString(FIDString, TChar*)
{
    // String values are refused for every key.
    return kNotImplemented;
}

tresult PLUGIN_API Vst3Host::beginChanges(FIDString id)
{
    return editHostChannelParameter(id, true);
}

tresult PLUGIN_API Vst3Host::endChanges(FIDString id)
{
    return editHostChannelParameter(id, false);
}

// Backs beginChanges and endChanges: a known channel key opens or closes the instance's edit
// gesture on that parameter, and an unknown key answers kNotImplemented before any instance is
// looked up.
tresult Vst3Host::editHostChannelParameter(FIDString id, bool begin)
{
    const int32_t index = hostChannelParameterIndex(id);
    if (index < 0)
        return kNotImplemented;
    try {
        InstanceUse use(*this);
        if (use.get() == nullptr)
            return kResultFalse;
        if (begin)
            use.get()->beginEditHostParameter(index);
        else
            use.get()->endEditHostParameter(index);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}
