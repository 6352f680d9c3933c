// Construction, set-up, identity queries and teardown of a VST 3 instance (main thread).

#include "vst3/Vst3PluginInstance.h"

#include <cstring>

#include "base/core/StringBuilder.h"
#include "plugin/PluginException.h"
#include "plugin/PluginMetadata.h"
#include "public.sdk/source/common/memorystream.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3ParameterChanges.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3ResultCodes.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Only host-side objects are made here, and setUp makes every plug-in call. The destructor
// detaches and releases the host object created here, and the two parameter-change lists live as
// long as the instance.
Vst3PluginInstance::Vst3PluginInstance(PluginHost* host, Vst3Plugin* module, int32_t instanceId,
                                       const String& pluginId, int32_t sampleRate, int32_t blockSize,
                                       bool realtime, int32_t channelPurpose, const String& creationTextA,
                                       const String& creationTextB)
    : PluginInstance(host, instanceId, SmartPtr<Plugin>(module), sampleRate, blockSize, realtime,
                     channelPurpose, creationTextA, creationTextB),
      vst3Module(module),
      vst3Host(new Vst3Host(this)),
      inputParameterChanges(std::make_unique<Vst3ParameterChanges>()),
      outputParameterChanges(std::make_unique<Vst3ParameterChanges>())
{
    // -1 in all 16 channels marks channel pressure and pitch bend as unmapped, which is the value
    // the per-channel lookups return for a channel without a parameter.
    channelPressureParameterIds.fill(-1);
    pitchBendParameterIds.fill(-1);
    // classId is filled once from the id text; createComponent and every identity query read it
    // back.
    parseClassIdText(pluginId, classId);
}

Vst3PluginInstance::~Vst3PluginInstance()
{
    // Editor objects go first so the view is gone before the interfaces behind it are released;
    // the host object goes last.
    releaseEditorObjects();
    releaseInterfaces();
    // vst3Host is cleared before detach and release, so getVst3Host never returns an object this
    // instance has already released, even if the plug-in still holds its own reference.
    if (Vst3Host* hostObject = vst3Host) {
        vst3Host = nullptr;
        hostObject->detach();
        hostObject->release();
    }
}

void Vst3PluginInstance::onUnreferenced()
{
    // A plug-in thread that calls the host from now on finds no instance.
    if (vst3Host != nullptr)
        vst3Host->detach();
    PluginInstance::onUnreferenced();
}

void Vst3PluginInstance::releaseInterfaces()
{
    // Each held interface gives up its one reference; component, the object most others were
    // queried from, goes last, with audioProcessor just before it.
    vst3Release(componentConnection);
    vst3Release(controllerConnection);
    vst3Release(gainReductionInfo);
    vst3Release(midiLearn);
    vst3Release(editController);
    vst3Release(controller2);
    vst3Release(hostEditing);
    vst3Release(unitInfo);
    vst3Release(noteExpressionController);
    vst3Release(midiMapping);
    vst3Release(infoListener);
    vst3Release(plugView);
    vst3Release(presentationLatency);
    vst3Release(transportStateHandler);
    vst3Release(presetFileLoading);
    vst3Release(presetContainerFileLoading);
    vst3Release(contextInfoHandler2);
    vst3Release(contextInfoHandler);
    vst3Release(channelPurposeHandler);
    vst3Release(audioProcessor);
    vst3Release(component);
}

// ---- Set-up ----------------------------------------------------------------------------------

void Vst3PluginInstance::setUp()
{
    // createComponent runs outside the try: when it throws nothing was initialised, so there is
    // nothing for destroy to terminate.
    createComponent();
    try {
        IComponent* comp = component;
        FUnknown* hostApplication = vst3Host->asHostApplication();
        const tresult initialized = vst3Call([&] { return comp->initialize(hostApplication); });
        if (initialized != kResultOk) {
            // Released before the throw while componentInitialized is still false, so destroy in
            // the catch below does not terminate a component whose initialize failed.
            vst3Release(component);
            StringBuilder message;
            message << "Could not initialize component: ";
            appendResultName(initialized, message);
            throw PluginException(message.toString());
        }
        // Set only after a successful initialize; destroy terminates the component only when this
        // flag is set.
        componentInitialized = true;

        void* processor = nullptr;
        const tresult asked = vst3Call([&] { return comp->queryInterface(IAudioProcessor::iid, &processor); });
        // A kResultOk answer with a null object is a failure too; the message then reads kResultOk
        // instead of a result name.
        if (asked != kResultOk || processor == nullptr) {
            StringBuilder message;
            message << "Could not query component for the  IAudioProcessor interface: ";
            if (asked == kResultOk)
                message << "kResultOk";  // answered, but with no object
            else
                appendResultName(asked, message);
            throw PluginException(message.toString());
        }
        audioProcessor = static_cast<IAudioProcessor*>(processor);
        presentationLatency = vst3Query<IAudioPresentationLatency>(audioProcessor);

        applyStereoBusArrangements();
        transportStateHandler = vst3Query<zelvor::vst3::ITransportStateHandler>(component);
        // Throws when no controller is found; the catch then terminates the already initialised
        // component.
        findController();

        IEditController* controller = editController;
        IComponentHandler* handler = vst3Host->asComponentHandler();
        // The controller gets the host's component handler before the optional interfaces are
        // asked for and before a separate controller is connected and given the component's state.
        vst3Call([&] { return controller->setComponentHandler(handler); });
        queryOptionalInterfaces();
        if (controllerSeparate)
            connectSeparateController();
        applyChannelPurpose();
        decideRealtime();
        loadRootUnitInfo();
        // The processor is asked first; the component is asked only when the processor does not
        // offer the interface.
        gainReductionInfo = vst3Query<Presonus::IGainReductionInfo>(audioProcessor);
        if (gainReductionInfo == nullptr)
            gainReductionInfo = vst3Query<Presonus::IGainReductionInfo>(component);
        initNamesAndQuirks();
        // The editor view is created once here (its content-scale support answers the DPI
        // question before any editor opens); destroyGui releases it, createGui makes a new one.
        plugView = createPlugView();
    } catch (...) {
        // What was initialised is terminated before the instance is released.
        destroy();
        throw;
    }
}

void Vst3PluginInstance::createComponent()
{
    // Without a factory the call is skipped with kNotInitialized and created stays null, so the
    // null-component message below is thrown, not a result name.
    IPluginFactory* factory = vst3Module->getFactory();
    void* created = nullptr;
    const TUID& cid = classId.toTUID();
    const tresult result =
        factory != nullptr ? vst3Call([&] { return factory->createInstance(cid, IComponent::iid, &created); })
                           : kNotInitialized;
    StringBuilder message;
    message << "Could not create VST3 instance for class id ";
    appendClassIdText(classId, message);
    message << ": ";
    // Checked before the result: any failure that returns no object, including a missing factory,
    // reports a null component.
    if (created == nullptr) {
        message << "A null component was returned";
        throw PluginException(message.toString());
    }
    component = static_cast<IComponent*>(created);
    // An object created together with a failure result is released before the throw, so its
    // reference is not kept.
    if (result != kResultOk) {
        vst3Release(component);
        appendResultName(result, message);
        throw PluginException(message.toString());
    }
}

bool Vst3PluginInstance::isVendorExempt(const char* classNamePart, const char* vendorPart)
{
    // Both tests are case-insensitive substring matches, and both must hold: the class name must
    // contain the class-name part and the factory vendor must contain the vendor part.
    return getProductName().containsIgnoreCase(String(classNamePart)) &&
           getVendorName().containsIgnoreCase(String(vendorPart));
}

void Vst3PluginInstance::applyStereoBusArrangements()
{
    // Plug-ins matching one of these pairs keep the bus arrangements they start with.
    if (isVendorExempt("BreakTweaker", "iZotope") || isVendorExempt("Iris 2", "iZotope") ||
        isVendorExempt("VSTDynamics", "Steinberg"))
        return;
    const int32_t inCount = busCount(kAudio, kInput);
    const int32_t outCount = busCount(kAudio, kOutput);
    IComponent* comp = component;
    bool notStereo = false;
    // Inputs are scanned before outputs, and the scan stops at the first bus that answers
    // kResultOk with a channel count other than 2; a bus whose getBusInfo fails does not count.
    // Example: inputs {2} and outputs {2, 6} stop at output 1.
    for (int32_t pass = 0; pass < 2 && !notStereo; ++pass) {
        const BusDirection direction = pass == 0 ? kInput : kOutput;
        const int32_t count = pass == 0 ? inCount : outCount;
        for (int32_t i = 0; i < count && !notStereo; ++i) {
            BusInfo info{};
            const tresult result = vst3Call([&] { return comp->getBusInfo(kAudio, direction, i, info); });
            notStereo = result == kResultOk && info.channelCount != 2;
        }
    }
    // When every bus that answered is already stereo, nothing is sent.
    if (!notStereo)
        return;
    // Every bus in both directions is asked for stereo, including those already stereo: in the
    // example above, 1 input and 2 output arrangements of kStereo.
    std::vector<SpeakerArrangement> inputs(static_cast<size_t>(inCount), SpeakerArr::kStereo);
    std::vector<SpeakerArrangement> outputs(static_cast<size_t>(outCount), SpeakerArr::kStereo);
    IAudioProcessor* processor = audioProcessor;
    vst3Call([&] {
        // A direction with no buses passes a null array with a count of 0.
        return processor->setBusArrangements(inputs.empty() ? nullptr : inputs.data(), inCount,
                                             outputs.empty() ? nullptr : outputs.data(), outCount);
    });
}

void Vst3PluginInstance::findController()
{
    IComponent* comp = component;
    TUID controllerId;
    // Cleared first, so a getControllerClassId that writes nothing leaves no stale bytes for the
    // comparison with kNoId below.
    std::memset(controllerId, 0, sizeof(controllerId));
    vst3Call([&] { return comp->getControllerClassId(controllerId); });

    // A controller offered by the processor, or else by the component, is the component object
    // itself: it is not created, initialised or connected separately.
    if ((editController = vst3Query<IEditController>(audioProcessor)) != nullptr ||
        (editController = vst3Query<IEditController>(component)) != nullptr) {
        controllerSeparate = false;
        return;
    }
    static const TUID kNoId = {};
    IPluginFactory* factory = vst3Module->getFactory();
    // A separate controller is created only when there is a factory and a controller class id that
    // differs from kNoId.
    if (factory != nullptr && std::memcmp(controllerId, kNoId, sizeof(TUID)) != 0) {
        void* created = nullptr;
        const tresult result =
            vst3Call([&] { return factory->createInstance(controllerId, IEditController::iid, &created); });
        if (result == kResultOk && created != nullptr) {
            editController = static_cast<IEditController*>(created);
            controllerSeparate = true;
            IEditController* controller = editController;
            FUnknown* hostApplication = vst3Host->asHostApplication();
            // A controller whose initialize fails is still used.
            vst3Call([&] { return controller->initialize(hostApplication); });
            // Set whatever initialize answered, so destroy terminates this controller.
            controllerInitialized = true;
            return;
        }
        // An object returned together with a failure result is released, and the search ends in
        // the exception below.
        if (created != nullptr && result != kResultOk) {
            auto* refused = static_cast<IEditController*>(created);
            vst3Release(refused);
        }
    }
    // Reached when neither object offers a controller and no separate one could be created;
    // setUp's catch then terminates the component.
    throw PluginException(String("No EditController was found in the factory, the audio processor or the component"));
}

void Vst3PluginInstance::queryOptionalInterfaces()
{
    controller2 = vst3Query<IEditController2>(editController);
    if (IEditController2* second = controller2)
        vst3Call([&] { return second->setKnobMode(kLinearMode); });
    hostEditing = vst3Query<IEditControllerHostEditing>(editController);
    // A factory vendor equal to this text, compared whole and case-insensitively, gets no
    // IMidiMapping, so no MIDI mapping is built for it.
    if (getVendorName().compareIgnoreCase(String("acqua")) != 0)
        midiMapping = vst3Query<IMidiMapping>(editController);
    presetFileLoading = vst3Query<zelvor::vst3::IPresetFileLoading>(component);
    presetContainerFileLoading = vst3Query<zelvor::vst3::IPresetContainerFileLoading>(component);
    noteExpressionController = vst3Query<INoteExpressionController>(editController);
    unitInfo = vst3Query<IUnitInfo>(editController);
    infoListener = vst3Query<ChannelContext::IInfoListener>(editController);
    midiLearn = vst3Query<IMidiLearn>(editController);
    // IContextInfoHandler2 is preferred, from the component and then the controller;
    // IContextInfoHandler is asked for only when neither offers it, so at most one of the two
    // fields is set.
    contextInfoHandler2 = vst3Query<Presonus::IContextInfoHandler2>(component);
    if (contextInfoHandler2 == nullptr)
        contextInfoHandler2 = vst3Query<Presonus::IContextInfoHandler2>(editController);
    if (contextInfoHandler2 == nullptr) {
        contextInfoHandler = vst3Query<Presonus::IContextInfoHandler>(component);
        if (contextInfoHandler == nullptr)
            contextInfoHandler = vst3Query<Presonus::IContextInfoHandler>(editController);
    }
    // Bits already set are kept and only added to: a context-info handler adds 3 and an
    // IInfoListener adds 1. Example: flags 0 with only an IInfoListener become 1; with either
    // handler they become 3.
    int32_t flags = getChannelAccessFlags();
    if (contextInfoHandler2 != nullptr || contextInfoHandler != nullptr)
        flags |= 3;
    if (infoListener != nullptr)
        flags |= 1;
    setChannelAccessFlags(flags);
}

void Vst3PluginInstance::connectSeparateController()
{
    componentConnection = vst3Query<IConnectionPoint>(component);
    // The controller's connection point is asked for only when the component has one; the two are
    // connected in both directions only when both exist, and destroy disconnects them.
    if (componentConnection != nullptr)
        controllerConnection = vst3Query<IConnectionPoint>(editController);
    if (componentConnection != nullptr && controllerConnection != nullptr) {
        IConnectionPoint* first = componentConnection;
        IConnectionPoint* second = controllerConnection;
        vst3Call([&] { return first->connect(second); });
        vst3Call([&] { return second->connect(first); });
    }
    // The controller learns the component's state.
    IComponent* comp = component;
    IEditController* controller = editController;
    // owned adopts the new stream's reference, so the IPtr frees the stream when the method
    // returns.
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (vst3Call([&] { return comp->getState(stream.get()); }) == kResultOk) {
        int64 position = 0;
        // getState leaves the position after the written bytes; rewinding to 0 lets
        // setComponentState read them from the start.
        stream->seek(0, IBStream::kIBSeekSet, &position);
        vst3Call([&] { return controller->setComponentState(stream.get()); });
    }
}

void Vst3PluginInstance::applyChannelPurpose()
{
    channelPurposeHandler = vst3Query<zelvor::vst3::IChannelPurposeHandler>(component);
    zelvor::vst3::IChannelPurposeHandler* handler = channelPurposeHandler;
    // Without the interface, the purpose is neither checked nor passed on.
    if (handler == nullptr)
        return;
    // The purpose comes from the engine's request: one outside the table is refused, not fatal.
    if (initialChannelPurpose < 0 || initialChannelPurpose >= static_cast<int32_t>(kChannelPurposeCodes.size()))
        throw PluginException((StringBuilder() << "Invalid channel purpose: " << initialChannelPurpose).toString());
    // The engine's purpose indexes the table: purpose 2, for example, sends code 1.
    const int32_t code = kChannelPurposeCodes[static_cast<size_t>(initialChannelPurpose)];
    // The UTF-8 copies are held in locals so the c_str pointers stay valid for the whole call.
    const std::string first = creationTextA.toUtf8();
    const std::string second = creationTextB.toUtf8();
    vst3Call([&] { return handler->setChannelPurpose(code, first.c_str(), nullptr, second.c_str()); });
}

void Vst3PluginInstance::decideRealtime()
{
    const String subCategories = vst3Module->getSubCategoriesText(getPluginId());
    // Either text in the class's subcategories marks the plug-in as realtime-only without asking
    // it.
    if (subCategories.contains(String("OnlyRT")) || subCategories.contains(String("NoOfflineProcess"))) {
        requiresRealtime = true;
        return;
    }
    // Otherwise an offline set-up with 32-bit samples at the instance's block size and sample rate
    // is tried; any answer other than kResultOk marks the plug-in as needing realtime processing.
    ProcessSetup setup{};
    setup.processMode = kOffline;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = blockSize;
    setup.sampleRate = static_cast<double>(static_cast<uint32_t>(sampleRate));
    IAudioProcessor* processor = audioProcessor;
    requiresRealtime = vst3Call([&] { return processor->setupProcessing(setup); }) != kResultOk;
}

// ---- Identity and capabilities -----------------------------------------------------------------

String Vst3PluginInstance::getPluginId()
{
    // The text form of classId; the product name, category, version and subcategory queries look
    // the class up in the module by this text.
    return classIdText(classId);
}

String Vst3PluginInstance::getProductName()
{
    return vst3Module->getClassName(getPluginId());
}

String Vst3PluginInstance::getVendorName()
{
    // The vendor is the factory's, so it is the same for every class of the module.
    return vst3Module->getFactoryVendor();
}

String Vst3PluginInstance::getCategory()
{
    return vst3Module->getCategory(getPluginId());
}

String Vst3PluginInstance::getVersion()
{
    return vst3Module->getClassVersion(getPluginId());
}

bool Vst3PluginInstance::hasNoteInput()
{
    return busCount(kEvent, kInput) > 0;
}

bool Vst3PluginInstance::hasNoteOutput()
{
    return busCount(kEvent, kOutput) > 0;
}

void Vst3PluginInstance::getPluginKinds(std::vector<int32_t>& kinds)
{
    // Kinds derived from the subcategories take priority; the bus scan below runs only when they
    // yield none.
    kinds = pluginKindsFromSubCategories(vst3Module->getSubCategories(getPluginId()), true);
    if (!kinds.empty())
        return;
    // Only buses of type kMain count, and a bus whose getBusInfo fails is skipped.
    auto hasMainBus = [this](MediaType type, BusDirection direction) {
        IComponent* comp = component;
        const int32_t count = busCount(type, direction);
        for (int32_t i = 0; i < count; ++i) {
            BusInfo info{};
            if (vst3Call([&] { return comp->getBusInfo(type, direction, i, info); }) == kResultOk &&
                info.busType == kMain)
                return true;
        }
        return false;
    };
    const bool eventIn = hasMainBus(kEvent, kInput);
    const bool audioIn = hasMainBus(kAudio, kInput);
    const bool eventOut = hasMainBus(kEvent, kOutput);
    const bool audioOut = hasMainBus(kAudio, kOutput);
    // The first matching case wins, so a plug-in with main event input, audio input and audio
    // output is an instrument. A plug-in that fits no case, for example one with no main buses,
    // falls back to an audio effect.
    if (eventIn && audioOut)
        kinds.push_back(PLUGIN_KIND_INSTRUMENT);
    else if (audioIn && audioOut)
        kinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
    else if (eventIn && eventOut)
        kinds.push_back(PLUGIN_KIND_NOTE_EFFECT);
    else if (audioIn && eventOut)
        kinds.push_back(3);  // audio in, notes out
    else
        kinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
}

bool Vst3PluginInstance::supportsNoteExpressions()
{
    INoteExpressionController* expressions = noteExpressionController;
    if (expressions == nullptr)
        return false;
    // Only bus 0, channel 0 is asked; the count is capped at 1024, and a count of 0 or below runs
    // no loop.
    const int32 count =
        std::min<int32>(vst3PluginCall<int32>(0, [&] { return expressions->getNoteExpressionCount(0, 0); }), 1024);
    // True when any of the four types appears among the listed expressions; the list is scanned
    // again for each type, up to 4 × 1024 info calls.
    for (const NoteExpressionTypeID wanted : {kVolumeTypeID, kPanTypeID, kTuningTypeID, kBrightnessTypeID}) {
        for (int32 i = 0; i < count; ++i) {
            NoteExpressionTypeInfo info{};
            if (vst3Call([&] { return expressions->getNoteExpressionInfo(0, 0, i, info); }) == kResultOk &&
                info.typeId == wanted)
                return true;
        }
    }
    return false;
}

bool Vst3PluginInstance::hasNoteExpression(int32_t busIndex, int32_t channel, uint32_t typeId)
{
    INoteExpressionController* expressions = noteExpressionController;
    if (expressions == nullptr)
        return false;
    // The same capped scan as supportsNoteExpressions, for one bus, one channel and one type; the
    // channel is narrowed to int16 for the plug-in's calls.
    const int32 count = std::min<int32>(
        vst3PluginCall<int32>(0, [&] { return expressions->getNoteExpressionCount(busIndex, static_cast<int16>(channel)); }),
        1024);
    for (int32 i = 0; i < count; ++i) {
        NoteExpressionTypeInfo info{};
        if (vst3Call([&] {
                return expressions->getNoteExpressionInfo(busIndex, static_cast<int16>(channel), i, info);
            }) == kResultOk &&
            info.typeId == typeId)
            return true;
    }
    return false;
}

// ---- Teardown ----------------------------------------------------------------------------------

void Vst3PluginInstance::destroy()
{
    // The view goes before the controller is terminated, and nothing the plug-in registered
    // with the run loop outlives it.
    releaseEditorObjects();
    // Only a separate controller is disconnected and terminated here; a controller that is the
    // component itself ends with the component's terminate.
    if (editController != nullptr && controllerSeparate) {
        if (componentConnection != nullptr && controllerConnection != nullptr) {
            IConnectionPoint* first = componentConnection;
            IConnectionPoint* second = controllerConnection;
            vst3Call([&] { return first->disconnect(second); });
            vst3Call([&] { return second->disconnect(first); });
        }
        vst3Release(componentConnection);
        vst3Release(controllerConnection);
        // Each flag is cleared before its terminate, so a later destroy call terminates nothing
        // twice.
        if (controllerInitialized) {
            controllerInitialized = false;
            IEditController* controller = editController;
            vst3Call([&] { return controller->terminate(); });
        }
    }
    // The component is terminated after its controller.
    if (component != nullptr && componentInitialized) {
        componentInitialized = false;
        IComponent* comp = component;
        vst3Call([&] { return comp->terminate(); });
    }
}
