/*
 * Builds one request object per client operation, fills it from the arguments and hands it to
 * queueRequest, which either keeps it in the proxy's queue for a later flush or flushes it at
 * once; a context-menu answer made where a local host exists goes straight to that host instead.
 * flushRequests takes the whole queue as one batch and passes it to sendRequests. Requests that
 * await a reply are recorded before they can be sent; responses come back through
 * processResponses, which moves them onto the executor, where notifications go to the listener
 * registered for their instance and replies go to the handler stored on their request. mMutex
 * guards the queue, the awaiting lists, the listeners and the id counter, and mSendMutex keeps
 * batches in order.
 */
#include "host/PluginHostProxy.h"

#include <algorithm>
#include <utility>

#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginHostMainThreadExecutor.h"
#include "host/PluginHostProxyHandler.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostNotificationListener.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;
using base::core::String;
using ReplyHandlerPtr = SmartPtr<PluginHostAsyncReplyHandler>;

namespace {

// The proxies with queued, unsent requests. Released at exit, which drops their references.
struct FlushList {
    std::mutex mutex;
    // Each entry holds a reference, so a proxy with unsent requests stays alive until a flush
    // takes it off; mIsInFlushList keeps a proxy from being added twice.
    std::vector<SmartPtr<PluginHostProxy>> proxies;

    ~FlushList()
    {
        // The references are moved out under the lock and dropped only after it is released, so a
        // proxy destroyed here is not torn down while the list's mutex is held.
        std::vector<SmartPtr<PluginHostProxy>> released;
        {
            std::lock_guard<std::mutex> lock(mutex);
            released.swap(proxies);
        }
    }
};

FlushList& flushList()
{
    // A function-local static is built on first use, so the list exists whenever a proxy first
    // queues, and it is destroyed at exit.
    static FlushList list;
    return list;
}

bool isSizePlausible(int32_t side)
{
    // Inclusive bounds: 10 and 16000 pass, 9 and 16001 fail.
    return side >= 10 && side <= 16000;
}

}  // namespace

PluginHostProxy::PluginHostProxy(const SmartPtr<PluginHostProxyExecutor>& executor)
    : mExecutor(executor)
{
    // Without an executor the proxy posts to the current host's main thread; when there is no
    // current host either, that executor runs every function inline on the calling thread.
    if (!mExecutor)
        mExecutor = new PluginHostMainThreadExecutor(PluginHost::getCurrent());
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
}

PluginHostProxy::~PluginHostProxy() = default;

template <class R>
SmartPtr<R> PluginHostProxy::makeRequest() const
{
    return SmartPtr<R>(new R(requestHandler.get()));
}

int32_t PluginHostProxy::getNextPluginInstanceId() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Read under mMutex because queueCreatePluginInstance advances the counter from any thread.
    return mNextPluginInstanceId;
}

size_t PluginHostProxy::getAwaitingRequestCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mAwaitingRequests.size();
}

bool PluginHostProxy::hasNotificationListener(int32_t instanceId) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mNotificationListeners.count(instanceId) != 0;
}

size_t PluginHostProxy::getProxiesWithQueuedRequestsCount()
{
    FlushList& list = flushList();
    std::lock_guard<std::mutex> lock(list.mutex);
    return list.proxies.size();
}

// ---- instance life ------------------------------------------------------------------------

int32_t PluginHostProxy::createPluginInstance(
    int32_t pluginApi, const String& pluginLocation, const String& pluginId,
    const String& presetName, const String& undoHistoryFilePath, int32_t undoStateId,
    bool isUndoStateMoreRecentThanSavedState, int32_t sampleRate, int32_t blockSize,
    bool realtime, int32_t channelPurpose, const String& text1, const String& text2,
    const ReplyHandlerPtr& replyHandler, PluginHostNotificationListener* listener)
{
    // The plain creation passes -1 as the audio thread index.
    return queueCreatePluginInstance(-1, pluginApi, pluginLocation, pluginId, presetName,
                                     undoHistoryFilePath, undoStateId,
                                     isUndoStateMoreRecentThanSavedState, sampleRate, blockSize,
                                     realtime, channelPurpose, text1, text2, replyHandler,
                                     listener);
}

int32_t PluginHostProxy::queueCreatePluginInstance(
    int32_t audioThreadIndex, int32_t pluginApi, const String& pluginLocation,
    const String& pluginId, const String& presetName, const String& undoHistoryFilePath,
    int32_t undoStateId, bool isUndoStateMoreRecentThanSavedState, int32_t sampleRate,
    int32_t blockSize, bool realtime, int32_t channelPurpose, const String& text1,
    const String& text2, const ReplyHandlerPtr& replyHandler,
    PluginHostNotificationListener* listener)
{
    SmartPtr<CreatePluginInstanceRequest> request = makeRequest<CreatePluginInstanceRequest>();
    int32_t instanceId;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Taken and advanced under the lock, so concurrent creations get distinct ids (for example
        // 3, then 4); the id is returned at once, before any reply.
        instanceId = mNextPluginInstanceId++;
    }
    request->_pluginInstanceId = instanceId;
    request->_pluginApi = static_cast<uint8_t>(pluginApi);
    request->_pluginLocation = pluginLocation;
    request->_pluginId = pluginId;
    request->_presetName = presetName;
    request->_undoHistoryFilePath = undoHistoryFilePath;
    request->_undoStateId = undoStateId;
    request->_isUndoStateMoreRecentThanSavedState = isUndoStateMoreRecentThanSavedState;
    request->_sampleRate = sampleRate;
    request->_blockSize = blockSize;
    request->_realtime = realtime;
    request->_contextType = channelPurpose;
    request->_contextName = text1;
    request->_contextDetail = text2;
    request->_audioThreadIndex = audioThreadIndex;
    // The listener is not registered here: handleReply registers it under the id the creation
    // reply carries, so notifications for the instance are skipped until that reply has been
    // handled.
    request->_notificationListener = listener;
    queueRequest(request, replyHandler);
    return instanceId;
}

void PluginHostProxy::destroyPluginInstance(int32_t instanceId)
{
    // Forgetting first drops the instance's awaiting requests and its listener, so replies and
    // notifications still arriving for it are ignored and those requests' handlers are never
    // called.
    forgetPluginInstance(instanceId);
    SmartPtr<DestroyPluginInstanceRequest> request = makeRequest<DestroyPluginInstanceRequest>();
    request->_pluginInstanceId = instanceId;
    queueRequest(request, nullptr);
}

void PluginHostProxy::unloadPlugin(int32_t instanceId, const ReplyHandlerPtr& replyHandler)
{
    SmartPtr<UnloadPluginRequest> request = makeRequest<UnloadPluginRequest>();
    request->_pluginInstanceId = instanceId;
    queueRequest(request, replyHandler);
}

void PluginHostProxy::setRealtime(bool isRealtime, const ReplyHandlerPtr& replyHandler)
{
    SmartPtr<SetRealtimeRequest> request = makeRequest<SetRealtimeRequest>();
    request->_isRealtime = isRealtime;
    queueRequest(request, replyHandler);
}

namespace {

template <class R, class V>
void fillValue(R& request, int32_t instanceId, const V& value)
{
    request._pluginInstanceId = instanceId;
    request._value = value;
}

}  // namespace

void PluginHostProxy::setPluginRealtime(int32_t instanceId, bool value)
{
    auto request = makeRequest<SetPluginRealtimeRequest>();
    fillValue(*request, instanceId, value);
    queueRequest(request, nullptr);
}

// ---- editor window ------------------------------------------------------------------------

void PluginHostProxy::openGUI(int32_t instanceId, int64_t parentWindowHandle,
                              const String& windowTitle, bool isWindowPositionKnown, int32_t x,
                              int32_t y, bool isWindowSizeKnown, int32_t width, int32_t height,
                              double displayScalingFactor, int32_t displayX, int32_t displayY,
                              int32_t displayWidth, int32_t displayHeight)
{
    auto request = makeRequest<OpenGUIRequest>();
    request->_pluginInstanceId = instanceId;
    request->_parentWindowHandle = parentWindowHandle;
    request->_windowTitle = windowTitle;
    request->_isWindowPositionKnown = isWindowPositionKnown;
    request->_x = x;
    request->_y = y;
    // The size counts as known only when flagged and both sides lie in 10..16000; for example 800
    // by 5 is sent as unknown, with -1 for both width and height.
    const bool sizeKnown = isWindowSizeKnown && isSizePlausible(width) && isSizePlausible(height);
    request->_isWindowSizeKnown = sizeKnown;
    request->_width = sizeKnown ? width : -1;
    request->_height = sizeKnown ? height : -1;
    request->_displayScalingFactor = displayScalingFactor;
    request->_displayX = displayX;
    request->_displayY = displayY;
    request->_displayWidth = displayWidth;
    request->_displayHeight = displayHeight;
    queueRequest(request, nullptr);
}

namespace {

template <class R>
SmartPtr<R> forInstance(SmartPtr<R> request, int32_t instanceId)
{
    // Sets the id on the request it receives and returns that same request, so creating,
    // addressing and queueing fit in one expression.
    request->_pluginInstanceId = instanceId;
    return request;
}

}  // namespace

void PluginHostProxy::showGUI(int32_t instanceId)
{
    queueRequest(forInstance(makeRequest<ShowGUIRequest>(), instanceId), nullptr);
}

void PluginHostProxy::hideGUI(int32_t instanceId)
{
    queueRequest(forInstance(makeRequest<HideGUIRequest>(), instanceId), nullptr);
}

void PluginHostProxy::setWindowTitle(int32_t instanceId, const String& value)
{
    auto request = makeRequest<SetWindowTitleRequest>();
    fillValue(*request, instanceId, value);
    queueRequest(request, nullptr);
}

void PluginHostProxy::closeGUI(int32_t instanceId)
{
    queueRequest(forInstance(makeRequest<CloseGUIRequest>(), instanceId), nullptr);
}

// ---- parameters ---------------------------------------------------------------------------

void PluginHostProxy::setParameterMappingIndication(int32_t instanceId, int32_t paramId,
                                                    bool isMapped, uint8_t red, uint8_t green,
                                                    uint8_t blue, const String& label,
                                                    const String& description)
{
    auto request = forInstance(makeRequest<SetParameterMappingIndicationRequest>(), instanceId);
    request->_paramId = paramId;
    request->_isMapped = isMapped;
    request->_red = red;
    request->_green = green;
    request->_blue = blue;
    request->_label = label;
    request->_description = description;
    queueRequest(request, nullptr);
}

void PluginHostProxy::setParameterAutomationIndication(int32_t instanceId, int32_t paramId,
                                                       int32_t automationState, uint8_t red,
                                                       uint8_t green, uint8_t blue)
{
    auto request =
        forInstance(makeRequest<SetParameterAutomationIndicationRequest>(), instanceId);
    request->_paramId = paramId;
    request->_automationState = automationState;
    request->_red = red;
    request->_green = green;
    request->_blue = blue;
    queueRequest(request, nullptr);
}

void PluginHostProxy::parameterIsModulated(int32_t instanceId, int32_t paramId, double value)
{
    auto request = forInstance(makeRequest<ParameterIsModulatedRequest>(), instanceId);
    request->_paramId = paramId;
    request->_value = value;
    queueRequest(request, nullptr);
}

void PluginHostProxy::parameterIsNoLongerModulated(int32_t instanceId, int32_t paramId)
{
    auto request = forInstance(makeRequest<ParameterIsNoLongerModulatedRequest>(), instanceId);
    request->_paramId = paramId;
    queueRequest(request, nullptr);
}

void PluginHostProxy::setAudioInputBusActiveState(int32_t instanceId, int32_t audioInputBusIndex,
                                                  bool activeState)
{
    auto request = forInstance(makeRequest<SetAudioInputBusActiveStateRequest>(), instanceId);
    request->_audioInputBusIndex = audioInputBusIndex;
    request->_activeState = activeState;
    queueRequest(request, nullptr);
}

void PluginHostProxy::activateAppGUI()
{
    queueRequest(makeRequest<ActivateAppGUIRequest>(), nullptr);
}

void PluginHostProxy::deactivateAppGUI()
{
    queueRequest(makeRequest<DeactivateAppGUIRequest>(), nullptr);
}

void PluginHostProxy::loadPreset(int32_t instanceId, const String& presetPath,
                                 const ReplyHandlerPtr& replyHandler)
{
    auto request = forInstance(makeRequest<LoadPresetRequest>(), instanceId);
    request->_presetPath = presetPath;
    queueRequest(request, replyHandler);
}

void PluginHostProxy::savePreset(int32_t instanceId, const String& presetPath,
                                 const ReplyHandlerPtr& replyHandler)
{
    auto request = forInstance(makeRequest<SavePresetRequest>(), instanceId);
    request->_presetPath = presetPath;
    queueRequest(request, replyHandler);
}

void PluginHostProxy::setCurrentProgram(int32_t instanceId, int32_t programIndex)
{
    auto request = forInstance(makeRequest<SetCurrentProgramRequest>(), instanceId);
    request->_programIndex = programIndex;
    queueRequest(request, nullptr);
}

void PluginHostProxy::computeParameterTextFromNormalizedValue(int32_t instanceId,
                                                              int32_t paramId,
                                                              double normalizedValue,
                                                              const ReplyHandlerPtr& replyHandler)
{
    auto request =
        forInstance(makeRequest<ComputeParameterTextFromNormalizedValueRequest>(), instanceId);
    request->_paramId = paramId;
    request->_normalizedValue = normalizedValue;
    queueRequest(request, replyHandler);
}

void PluginHostProxy::computeParameterNormalizedValueFromText(int32_t instanceId,
                                                              int32_t paramId,
                                                              const String& value,
                                                              const ReplyHandlerPtr& replyHandler)
{
    auto request =
        forInstance(makeRequest<ComputeParameterNormalizedValueFromTextRequest>(), instanceId);
    request->_paramId = paramId;
    request->_value = value;
    queueRequest(request, replyHandler);
}

void PluginHostProxy::shutdown()
{
    queueRequest(makeRequest<ShutdownRequest>(), nullptr);
}

void PluginHostProxy::readyToRestartProcessing(int32_t instanceId,
                                               const ReplyHandlerPtr& replyHandler)
{
    queueRequest(forInstance(makeRequest<ReadyToRestartProcessingRequest>(), instanceId),
                 replyHandler);
}

void PluginHostProxy::ping(const ReplyHandlerPtr& replyHandler)
{
    queueRequest(makeRequest<PingRequest>(), replyHandler);
}

void PluginHostProxy::checkIsResponding(const ReplyHandlerPtr& replyHandler)
{
    queueRequest(makeRequest<CheckIsRespondingRequest>(), replyHandler);
}

// ---- channel context ----------------------------------------------------------------------

#define ZELVOR_PROXY_VALUE_OPERATION(Operation, Request, Type)  \
    void PluginHostProxy::Operation(int32_t instanceId, Type value) \
    {                                                            \
        auto request = makeRequest<Request>();                   \
        fillValue(*request, instanceId, value);                  \
        queueRequest(request, nullptr);                          \
    }

// Each line defines one operation that puts the instance id and the value on a new request of that
// type and queues it with no reply handler.
ZELVOR_PROXY_VALUE_OPERATION(setChannelName, SetChannelNameRequest, const String&)
ZELVOR_PROXY_VALUE_OPERATION(setChannelId, SetChannelIdRequest, const String&)
ZELVOR_PROXY_VALUE_OPERATION(setIsChannelSelected, SetIsChannelSelectedRequest, bool)
ZELVOR_PROXY_VALUE_OPERATION(setIsChannelVisible, SetIsChannelVisibleRequest, bool)
ZELVOR_PROXY_VALUE_OPERATION(setIsCursorChannel, SetIsCursorChannelRequest, bool)
ZELVOR_PROXY_VALUE_OPERATION(setChannelIndex, SetChannelIndexRequest, int32_t)
ZELVOR_PROXY_VALUE_OPERATION(setChannelColor, SetChannelColorRequest, int32_t)
ZELVOR_PROXY_VALUE_OPERATION(setChannelPurpose, SetChannelPurposeRequest, int32_t)
ZELVOR_PROXY_VALUE_OPERATION(setUndoName, SetUndoNameRequest, const String&)
ZELVOR_PROXY_VALUE_OPERATION(setCanUndo, SetCanUndoRequest, bool)
ZELVOR_PROXY_VALUE_OPERATION(setRedoName, SetRedoNameRequest, const String&)
ZELVOR_PROXY_VALUE_OPERATION(setCanRedo, SetCanRedoRequest, bool)
ZELVOR_PROXY_VALUE_OPERATION(miniCurveDisplayIsObserved, MiniCurveDisplayIsObservedRequest, bool)

#undef ZELVOR_PROXY_VALUE_OPERATION

void PluginHostProxy::updateHardwareChannelMapping(int32_t instanceId, int32_t inputLeft,
                                                   int32_t inputRight)
{
    auto request = forInstance(makeRequest<UpdateHardwareChannelMappingRequest>(), instanceId);
    request->_inputLeft = inputLeft;
    request->_inputRight = inputRight;
    queueRequest(request, nullptr);
}

void PluginHostProxy::createdContextMenu(int32_t instanceId, const SmartPtr<ContextMenuInfo>& menu)
{
    auto request = forInstance(makeRequest<CreatedContextMenuRequest>(), instanceId);
    request->_contextMenuInfo = menu;
    queueRequest(request, nullptr);
}

void PluginHostProxy::invokeDebugActionPlugin(int32_t instanceId, const String& debugActionName)
{
    auto request = forInstance(makeRequest<InvokeDebugActionPluginRequest>(), instanceId);
    request->_debugActionName = debugActionName;
    queueRequest(request, nullptr);
}

void PluginHostProxy::setIsComputerKeyboardNoteInputEnabled(bool value)
{
    auto request = makeRequest<SetIsComputerKeyboardNoteInputEnabledRequest>();
    request->_isEnabled = value;
    queueRequest(request, nullptr);
}

void PluginHostProxy::restorePluginUndoState(int32_t instanceId, int32_t value,
                                             const ReplyHandlerPtr& replyHandler)
{
    auto request = makeRequest<RestorePluginUndoStateRequest>();
    fillValue(*request, instanceId, value);
    queueRequest(request, replyHandler);
}

void PluginHostProxy::beginTouchParameterFromApplication(int32_t instanceId, int32_t paramId)
{
    auto request =
        forInstance(makeRequest<BeginOrEndTouchParameterFromApplicationRequest>(), instanceId);
    request->_paramId = paramId;
    // Begin and end share one request type; _isBegin tells them apart.
    request->_isBegin = true;
    queueRequest(request, nullptr);
}

void PluginHostProxy::parameterAdjustedFromApplication(int32_t instanceId, int32_t paramId,
                                                       double newValue, double oldValue)
{
    auto request = forInstance(makeRequest<ParameterAdjustedFromApplicationRequest>(), instanceId);
    request->_paramId = paramId;
    request->_newValue = newValue;
    request->_oldValue = oldValue;
    queueRequest(request, nullptr);
}

void PluginHostProxy::endTouchParameterFromApplication(int32_t instanceId, int32_t paramId)
{
    auto request =
        forInstance(makeRequest<BeginOrEndTouchParameterFromApplicationRequest>(), instanceId);
    request->_paramId = paramId;
    request->_isBegin = false;
    queueRequest(request, nullptr);
}

void PluginHostProxy::setPluginProjectLocation(int32_t instanceId,
                                               std::vector<ProjectLocationElement>& entries)
{
    auto request = forInstance(makeRequest<SetPluginProjectLocationRequest>(), instanceId);
    // The entries are moved into the request, leaving the caller's vector in a moved-from state.
    request->_elements = std::move(entries);
    queueRequest(request, nullptr);
}

void PluginHostProxy::miniCurveDisplayFetchData(int32_t instanceId)
{
    queueRequest(forInstance(makeRequest<MiniCurveDisplayFetchDataRequest>(), instanceId),
                 nullptr);
}

// ---- queue and flush ----------------------------------------------------------------------

void PluginHostProxy::queueRequest(const SmartPtr<PluginHostRequest>& request,
                                   const ReplyHandlerPtr& replyHandler)
{
    // Recorded before anything can be sent, so a reply cannot arrive ahead of its entry in
    // mAwaitingRequests; a null handler is stored as it is, and handleReply then drops that reply
    // silently.
    if (request->awaitsReply()) {
        request->_asyncReplyHandler = replyHandler;
        registerAwaitingReply(request);
    }
    // A context-menu answer made where a local host exists is handed to that host's waiting
    // request and returns here, so it is neither queued nor sent.
    if (request->isSynchronousReplyToNotification()) {
        if (PluginHost* host = getLocalPluginHost()) {
            host->deliverContextMenu(
                static_cast<CreatedContextMenuRequest&>(*request).getContextMenuInfo());
            return;
        }
    }
    const bool sentAtOnce = request->isSentAtOnce();
    // A request sent at once first flushes whatever was queued before it, keeping the order; it is
    // then queued and flushed again below, so it goes in a batch after the earlier requests.
    if (sentAtOnce)
        flushRequests();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueuedRequests.push_back(request);
        // Only requests that wait for a later flush put the proxy on the flush list, once; the
        // list's lock is taken inside mMutex here, and this file never takes mMutex while holding
        // the list's lock.
        if (!sentAtOnce && !request->isFlushedImmediately() && !mIsInFlushList) {
            mIsInFlushList = true;
            FlushList& list = flushList();
            std::lock_guard<std::mutex> listLock(list.mutex);
            list.proxies.emplace_back(this);
        }
    }
    // Immediate requests are flushed right after queueing without ever joining the flush list.
    if (sentAtOnce || request->isFlushedImmediately())
        flushRequests();
}

void PluginHostProxy::flushRequests()
{
    // Held across taking the batch and sending it, so two threads flushing the same proxy send
    // their batches in the order they took them.
    std::lock_guard<std::mutex> sendLock(mSendMutex);
    RequestList batch;
    bool leaveFlushList = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        leaveFlushList = mIsInFlushList;
        mIsInFlushList = false;
        batch.swap(mQueuedRequests);
    }
    // Keeps this proxy alive while its flush-list reference goes.
    SmartPtr<PluginHostProxy> self(this);
    if (leaveFlushList) {
        // Declared before the lock, so the flush list's reference is dropped only after the list's
        // mutex is released.
        SmartPtr<PluginHostProxy> released;
        FlushList& list = flushList();
        std::lock_guard<std::mutex> lock(list.mutex);
        auto found = std::find_if(list.proxies.begin(), list.proxies.end(),
                                  [this](const SmartPtr<PluginHostProxy>& p) {
                                      return p.get() == this;
                                  });
        if (found != list.proxies.end()) {
            released = *found;
            list.proxies.erase(found);
        }
    }
    // An empty queue still takes the proxy off the flush list but sends nothing.
    if (batch.empty())
        return;
    sendRequests(batch);
}

void PluginHostProxy::registerAwaitingReply(const SmartPtr<PluginHostRequest>& request)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAwaitingRequests.push_back(request);
    // A check-is-responding request is kept in a second list as well, because any response at all
    // completes it (see completeCheckIsRespondingRequests).
    if (dynamic_cast<CheckIsRespondingRequest*>(request.get()))
        mAwaitingCheckIsRespondingRequests.push_back(request);
}

// ---- responses ----------------------------------------------------------------------------

void PluginHostProxy::processResponses(const ResponseList& responses)
{
    if (responses.empty())
        return;
    // The lambdas hold this reference, keeping the proxy alive until the executor has run them,
    // even when the caller lets go meanwhile.
    SmartPtr<PluginHostProxy> self(this);
    if (responses.size() == 1) {
        // A single response is wrapped in a fresh list of one; several responses are captured as
        // the whole list.
        SmartPtr<PluginHostResponse> response = responses.front();
        mExecutor->execute([self, response] { self->handleResponses(ResponseList{response}); });
        return;
    }
    mExecutor->execute([self, responses] { self->handleResponses(responses); });
}

void PluginHostProxy::handleResponses(const ResponseList& responses)
{
    // Runs before any response is looked at: any arrival shows the host is responding, so every
    // pending check-is-responding request is answered first.
    completeCheckIsRespondingRequests();
    for (const SmartPtr<PluginHostResponse>& response : responses) {
        if (response->isNotification()) {
            auto& notification = static_cast<PluginHostNotification&>(*response);
            ListenerEntry entry;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                auto found = mNotificationListeners.find(notification._pluginInstanceId);
                // A notification for an instance with no listener (none registered yet, forgotten,
                // or dropped by failAwaitingRequests) is skipped; leaving the block also releases
                // the lock.
                if (found == mNotificationListeners.end())
                    continue;
                entry = found->second;
            }
            // Called outside mMutex on a copied entry that holds the entry's object reference
            // during the call, so the listener may call proxy methods that take mMutex.
            entry.listener->notificationReceived(notification);
        } else {
            handleReply(SmartPtr<PluginHostReply>(static_cast<PluginHostReply*>(response.get())));
        }
    }
}

void PluginHostProxy::completeCheckIsRespondingRequests()
{
    RequestList completed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Each such request is also taken out of mAwaitingRequests, so a real reply arriving later
        // finds nothing and is ignored.
        completed.swap(mAwaitingCheckIsRespondingRequests);
        for (const SmartPtr<PluginHostRequest>& request : completed) {
            auto found = std::find(mAwaitingRequests.begin(), mAwaitingRequests.end(), request);
            if (found != mAwaitingRequests.end())
                mAwaitingRequests.erase(found);
        }
    }
    for (const SmartPtr<PluginHostRequest>& request : completed) {
        if (request->_asyncReplyHandler)
            request->_asyncReplyHandler->replyReceived(nullptr);
    }
}

void PluginHostProxy::handleReply(const SmartPtr<PluginHostReply>& reply)
{
    SmartPtr<PluginHostRequest> request = reply->_request;
    // A reply that names no request, or whose request is no longer awaited (forgotten, failed, or
    // already completed), is ignored.
    if (!request)
        return;
    SmartPtr<base::core::Object> releasedListener;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = std::find(mAwaitingRequests.begin(), mAwaitingRequests.end(), request);
        if (found == mAwaitingRequests.end())
            return;
        mAwaitingRequests.erase(found);
        auto* creation = dynamic_cast<CreatePluginInstanceRequest*>(request.get());
        auto* created = dynamic_cast<CreatePluginInstanceReply*>(reply.get());
        // A creation reply with a listener on its request registers that listener under the id the
        // reply carries, replacing any earlier entry; the earlier object goes to releasedListener
        // and is released after the lock.
        if (creation && created && creation->_notificationListener) {
            ListenerEntry& entry = mNotificationListeners[created->_instanceId];
            releasedListener = entry.object;
            entry.listener = creation->_notificationListener;
            entry.object = creation->_notificationListener->getObject();
        }
    }
    const ReplyHandlerPtr& handler = request->_asyncReplyHandler;
    if (!handler)
        return;
    // Error replies pass only their message to errorReceived; every other reply goes whole to
    // replyReceived.
    if (reply->isError())
        handler->errorReceived(static_cast<PluginHostErrorReply&>(*reply)._errorMessage);
    else
        handler->replyReceived(reply);
}

void PluginHostProxy::forgetPluginInstance(int32_t instanceId)
{
    RequestList forgotten;
    SmartPtr<base::core::Object> releasedListener;
    // forgotten and releasedListener are declared before the lock guard, so the dropped requests
    // and listener object are released only after the lock is.
    std::lock_guard<std::mutex> lock(mMutex);
    auto forInstance = [instanceId](const SmartPtr<PluginHostRequest>& request) {
        return request->isForPluginInstance(instanceId);
    };
    // stable_partition moves the instance's requests to the end while keeping the order of the
    // rest; the moved ones are erased without calling their handlers.
    auto firstForgotten =
        std::stable_partition(mAwaitingRequests.begin(), mAwaitingRequests.end(),
                              [&](const SmartPtr<PluginHostRequest>& r) { return !forInstance(r); });
    forgotten.assign(firstForgotten, mAwaitingRequests.end());
    mAwaitingRequests.erase(firstForgotten, mAwaitingRequests.end());
    // Only ids of 0 or more have their listener removed.
    if (instanceId >= 0) {
        auto found = mNotificationListeners.find(instanceId);
        if (found != mNotificationListeners.end()) {
            releasedListener = found->second.object;
            mNotificationListeners.erase(found);
        }
    }
}

void PluginHostProxy::failAwaitingRequests(const String& reason)
{
    base::core::StringBuilder text;
    // For example, the reason "pipe closed" gives "Plugin host died: pipe closed".
    text << "Plugin host died: " << reason;
    const String message = text.toString();
    RequestList failed;
    std::unordered_map<int32_t, ListenerEntry> released;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Every awaiting request, check-is-responding ones included since they sit in both lists,
        // is taken out under the lock and every listener is dropped; queued, unsent requests are
        // left as they are.
        failed.swap(mAwaitingRequests);
        mAwaitingCheckIsRespondingRequests.clear();
        released.swap(mNotificationListeners);
    }
    // Handlers are told outside the lock, so they may use the proxy again; the dropped listener
    // entries are released when the function returns.
    for (const SmartPtr<PluginHostRequest>& request : failed) {
        if (request->_asyncReplyHandler)
            request->_asyncReplyHandler->errorReceived(message);
    }
}
