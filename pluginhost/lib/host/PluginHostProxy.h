#pragma once
// PluginHostProxy: the client's view of one plug-in host (the engine's side of the host
// protocol). One operation per request: each builds its request, queues it and, by the request
// class's constants, sends the queue (a request sent at once travels alone after what was queued
// before it; a request flushed immediately takes the queue with it; every other request waits for
// the next of those). Requests that await a reply are remembered until their reply, an error
// reply, the host's death or the destruction of their instance; replies and notifications come
// back through processResponses, whose handling runs on the executor.
//
// Subclasses say how a batch reaches the host and where responses come from:
// RemotePluginHostProxy (a host program in another process, over pipes) and
// LocalPluginHostProxy (a PluginHost in this process).
//
// Ownership: counted (SmartPtr). The proxy holds its executor, its request handler (the
// in-process proxy's), the queued requests, the requests awaiting a reply (counted: a reply or a
// failure may release every other holder while the request still stands in the list) and one
// reference to the object of each notification listener. A proxy with queued requests stands in
// a process-wide list with one reference until its queue is flushed.
// Threads: the request operations and flushes come from the client's thread; the handling of
// responses and of the host's death runs on the executor's thread; processResponses is called
// from the thread that received the responses. The proxy's lists are guarded by its mutex, which
// is never held while a reply handler, a listener or the subclass's sendRequests runs, so the
// client's thread and the executor's thread may differ (the default executor posts to the
// PluginHost's main thread while the client is a thread of its own). Batches leave in the order
// their flushes were made (a second lock orders the sends).
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "host/PluginHostProxyExecutor.h"

class ContextMenuInfo;
class PluginAudioContext;
class PluginHost;
class PluginHostAsyncReplyHandler;
class PluginHostNotificationListener;
class PluginHostProxyHandler;
class PluginHostReply;
class PluginHostRequest;
class PluginHostResponse;
class PluginIOState;
struct ProjectLocationElement;

class PluginHostProxy : public base::core::Object
{
public:
    using RequestList = std::vector<base::core::SmartPtr<PluginHostRequest>>;
    using ResponseList = std::vector<base::core::SmartPtr<PluginHostResponse>>;

    ~PluginHostProxy() override;
    PluginHostProxy(const PluginHostProxy&) = delete;
    PluginHostProxy& operator=(const PluginHostProxy&) = delete;

    virtual int32_t getHostProcessId() = 0;
    virtual bool isInProcess() = 0;

    // Instance life. createPluginInstance returns the id it gave the new instance (ids count
    // from 1 per proxy, whether or not the host manages to create the instance).
    virtual int32_t createPluginInstance(
        int32_t pluginApi, const base::core::String& pluginLocation,
        const base::core::String& pluginId, const base::core::String& presetName,
        const base::core::String& undoHistoryFilePath, int32_t undoStateId,
        bool isUndoStateMoreRecentThanSavedState, int32_t sampleRate, int32_t blockSize,
        bool realtime, int32_t channelPurpose, const base::core::String& text1,
        const base::core::String& text2,
        const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler,
        PluginHostNotificationListener* listener);
    virtual void destroyPluginInstance(int32_t instanceId);
    virtual void unloadPlugin(int32_t instanceId,
                              const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void setRealtime(bool isRealtime,
                             const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void setPluginRealtime(int32_t instanceId, bool value);

    // Editor window. openGUI keeps the size only when it is known and both sides lie in
    // 10..16000; otherwise the request carries "unknown" with -1 x -1.
    virtual void openGUI(int32_t instanceId, int64_t parentWindowHandle,
                         const base::core::String& windowTitle, bool isWindowPositionKnown,
                         int32_t x, int32_t y, bool isWindowSizeKnown, int32_t width,
                         int32_t height, double displayScalingFactor, int32_t displayX,
                         int32_t displayY, int32_t displayWidth, int32_t displayHeight);
    virtual void showGUI(int32_t instanceId);
    virtual void hideGUI(int32_t instanceId);
    virtual void setWindowTitle(int32_t instanceId, const base::core::String& value);
    virtual void closeGUI(int32_t instanceId);

    // Parameters.
    virtual void setParameterMappingIndication(int32_t instanceId, int32_t paramId, bool isMapped,
                                               uint8_t red, uint8_t green, uint8_t blue,
                                               const base::core::String& label,
                                               const base::core::String& description);
    virtual void setParameterAutomationIndication(int32_t instanceId, int32_t paramId,
                                                  int32_t automationState, uint8_t red,
                                                  uint8_t green, uint8_t blue);
    virtual void parameterIsModulated(int32_t instanceId, int32_t paramId, double value);
    virtual void parameterIsNoLongerModulated(int32_t instanceId, int32_t paramId);

    // The audio context through which the client processes the instance.
    virtual base::core::SmartPtr<PluginAudioContext> createAudioContext(
        int32_t instanceId, const PluginIOState& ioState, int32_t maxFrames) = 0;

    virtual void setAudioInputBusActiveState(int32_t instanceId, int32_t audioInputBusIndex,
                                             bool activeState);
    virtual void activateAppGUI();
    virtual void deactivateAppGUI();
    virtual void loadPreset(int32_t instanceId, const base::core::String& presetPath,
                            const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void savePreset(int32_t instanceId, const base::core::String& presetPath,
                            const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void setCurrentProgram(int32_t instanceId, int32_t programIndex);
    virtual void computeParameterTextFromNormalizedValue(
        int32_t instanceId, int32_t paramId, double normalizedValue,
        const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void computeParameterNormalizedValueFromText(
        int32_t instanceId, int32_t paramId, const base::core::String& value,
        const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void shutdown();
    virtual void readyToRestartProcessing(
        int32_t instanceId, const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void ping(const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    // Completed (with a null reply) by the next response of any kind.
    virtual void checkIsResponding(
        const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);

    // Channel context.
    virtual void setChannelName(int32_t instanceId, const base::core::String& value);
    virtual void setChannelId(int32_t instanceId, const base::core::String& value);
    virtual void setIsChannelSelected(int32_t instanceId, bool value);
    virtual void setIsChannelVisible(int32_t instanceId, bool value);
    virtual void setIsCursorChannel(int32_t instanceId, bool value);
    virtual void setChannelIndex(int32_t instanceId, int32_t value);
    virtual void setChannelColor(int32_t instanceId, int32_t value);
    virtual void setChannelPurpose(int32_t instanceId, int32_t value);
    virtual void updateHardwareChannelMapping(int32_t instanceId, int32_t inputLeft,
                                              int32_t inputRight);
    virtual void createdContextMenu(int32_t instanceId,
                                    const base::core::SmartPtr<ContextMenuInfo>& menu);
    virtual void invokeDebugActionPlugin(int32_t instanceId,
                                         const base::core::String& debugActionName);
    virtual void setIsComputerKeyboardNoteInputEnabled(bool value);

    // Undo.
    virtual void restorePluginUndoState(
        int32_t instanceId, int32_t value,
        const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    virtual void setUndoName(int32_t instanceId, const base::core::String& value);
    virtual void setCanUndo(int32_t instanceId, bool value);
    virtual void setRedoName(int32_t instanceId, const base::core::String& value);
    virtual void setCanRedo(int32_t instanceId, bool value);

    // Parameter gestures from the application.
    virtual void beginTouchParameterFromApplication(int32_t instanceId, int32_t paramId);
    virtual void parameterAdjustedFromApplication(int32_t instanceId, int32_t paramId,
                                                  double newValue, double oldValue);
    virtual void endTouchParameterFromApplication(int32_t instanceId, int32_t paramId);
    // The entries are moved into the request.
    virtual void setPluginProjectLocation(int32_t instanceId,
                                          std::vector<ProjectLocationElement>& entries);
    virtual void miniCurveDisplayFetchData(int32_t instanceId);
    virtual void miniCurveDisplayIsObserved(int32_t instanceId, bool value);

    // Remembers a request that awaits a reply (called by queueRequest; the list holds a
    // reference). The remote proxy also numbers it.
    virtual void registerAwaitingReply(const base::core::SmartPtr<PluginHostRequest>& request);
    // Sends one batch to the host (client's thread, inside flushRequests, in flush order).
    virtual void sendRequests(const RequestList& requests) = 0;
    virtual PluginHost* getLocalPluginHost() = 0;
    // Executor's thread: every waiting handler hears "Plugin host died: " + reason once, in
    // registration order; the lists and the listeners are emptied.
    virtual void failAwaitingRequests(const base::core::String& reason);

    // Queues a request built elsewhere (the operations above use it).
    void queueRequest(const base::core::SmartPtr<PluginHostRequest>& request,
                      const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler);
    // Sends what is queued as one batch; takes the proxy out of the process-wide list.
    void flushRequests();
    // Any thread: posts the handling of one batch (in the host's order) to the executor.
    void processResponses(const ResponseList& responses);
    // Executor's thread: completes the reply's request when it is still awaited.
    void handleReply(const base::core::SmartPtr<PluginHostReply>& reply);
    // Executor's thread: every outstanding checkIsResponding gets a null reply.
    void completeCheckIsRespondingRequests();
    // Drops the awaited requests of the instance (their handlers are not called) and, for an id
    // that is not negative, its listener.
    void forgetPluginInstance(int32_t instanceId);

    PluginHostProxyExecutor& getExecutor() const { return *mExecutor; }
    int32_t getNextPluginInstanceId() const;
    size_t getAwaitingRequestCount() const;
    bool hasNotificationListener(int32_t instanceId) const;
    // Proxies with queued, unsent requests (process-wide).
    static size_t getProxiesWithQueuedRequestsCount();

protected:
    // A null executor gets the default one: the current PluginHost's main thread.
    explicit PluginHostProxy(const base::core::SmartPtr<PluginHostProxyExecutor>& executor);

    // Builds a request of class R with this proxy's request handler as its owner handler.
    template <class R>
    base::core::SmartPtr<R> makeRequest() const;

    // The creation request without sending it (the remote proxy picks the audio thread index).
    int32_t queueCreatePluginInstance(
        int32_t audioThreadIndex, int32_t pluginApi, const base::core::String& pluginLocation,
        const base::core::String& pluginId, const base::core::String& presetName,
        const base::core::String& undoHistoryFilePath, int32_t undoStateId,
        bool isUndoStateMoreRecentThanSavedState, int32_t sampleRate, int32_t blockSize,
        bool realtime, int32_t channelPurpose, const base::core::String& text1,
        const base::core::String& text2,
        const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler,
        PluginHostNotificationListener* listener);

    // Handles one batch on the executor's thread.
    void handleResponses(const ResponseList& responses);

    base::core::SmartPtr<PluginHostProxyHandler> requestHandler;

private:
    struct ListenerEntry {
        PluginHostNotificationListener* listener = nullptr;
        base::core::SmartPtr<base::core::Object> object;
    };

    base::core::SmartPtr<PluginHostProxyExecutor> mExecutor;
    // Orders the batches: held from taking the queue until its batch was handed over.
    std::mutex mSendMutex;
    // Guards everything below.
    mutable std::mutex mMutex;
    int32_t mNextPluginInstanceId = 1;
    RequestList mQueuedRequests;
    RequestList mAwaitingRequests;
    RequestList mAwaitingCheckIsRespondingRequests;
    std::unordered_map<int32_t, ListenerEntry> mNotificationListeners;
    bool mIsInFlushList = false;
};
