#pragma once

// PluginHostRequest: a message from the engine's client to the plug-in host, and the request
// registry that numbers the request classes on the wire.
//
// Wire form of one request inside a batch: int32 type id (the class's position in RequestTable.h),
// int32 _asyncRequestId only when the class awaits a reply, then what writeFields writes. The
// batch count around the requests belongs to the host runtime's framing.
//
// Text form for logs: the type name, "(", the fields through the StringBuilder field printers,
// ")", e.g. ShowGUIRequest(pluginInstanceId: 3 0x00000003).
//
// Every concrete request class writes PLUGINHOST_REQUEST(ClassName, BaseName) in its body. That
// gives it its constructor, static type id, getTypeName, the class constants of its RequestTable.h
// line and the factory that the registry calls; a class missing from the table does not compile.
// Fields that do not start at 0, false or null get their initial values as member initializers.
//
// Execution on the host: run() hands the request to PluginHost::runRequest of its handler's host,
// which calls execute(). A request that awaits a reply answers with sendReply or sendErrorReply
// at most once during its run; afterRun runs just before the reply is queued, so notifications
// caused by the request's own work stand ahead of its reply in the response batch. run() is also
// the one place where a request's failure ends: whatever execute throws (a format that refuses an
// operation, a plug-in answer that cannot be used) is logged and, for a request that awaits a
// reply and has not answered yet, becomes its error reply. No request ends the host by throwing.
//
// Ownership: counted (SmartPtr), count 0 when made. A request keeps its _handler and
// _asyncReplyHandler; a reply keeps the request it answers, so a request lives at least as long
// as its reply.
// Threads: made and filled on the host's request reader thread (or a client thread), then
// handed with its references to the host's main thread, which alone touches it afterwards. The
// registry is built once, without a lock, by the constructor of the first connection handler or
// proxy, before any thread reads requests; afterwards any thread reads it without locking.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "protocol/PluginHostAction.h"
#include "protocol/PluginHostAsyncReplyHandler.h"
#include "protocol/RequestTable.h"

namespace base::core {
class Exception;
class InputStream;
class OutputStream;
class StringBuilder;
}  // namespace base::core

class PluginHost;
class PluginHostProxyHandler;
class PluginHostReply;

class PluginHostRequest : public PluginHostAction
{
public:
    // Makes one request object of a class, with count 0, owned by the caller.
    using Factory = PluginHostRequest* (*)(PluginHostProxyHandler* handler);

    struct RegistryEntry {
        int32_t typeId;
        const char* name;
        Factory factory;
    };

    // Fills the registry from RequestTable.h and sets every class's static type id to its
    // position. A second call changes nothing.
    static void registerAll();
    // Empties the registry (process exit). Static type ids keep their values.
    static void destroyRegistry();
    static const std::vector<RegistryEntry>& getRegistry();

    // Reads one request: int32 type id (outside 1..registry size: IOException "Unknown request
    // type " and the id; only those 4 bytes are consumed), the async id when the class awaits a
    // reply, then its fields. The request is owned by the returned pointer from the moment it is
    // made, so a failing field read frees it and the exception passes on.
    static base::core::SmartPtr<PluginHostRequest> read(PluginHostProxyHandler* handler,
                                                        base::core::InputStream& in);

    virtual int32_t getTypeId() const = 0;
    // The class name, the same text as its registry name.
    virtual const char* getTypeName() const = 0;
    virtual void appendFields(base::core::StringBuilder& builder) const;
    // True when the request is addressed to that instance; the client drops queued requests of
    // an instance that it destroys.
    virtual bool isForPluginInstance(int32_t pluginInstanceId) const;
    // True only for CreatedContextMenuRequest, which the host's reader applies on its own thread.
    virtual bool isSynchronousReplyToNotification() const { return false; }
    virtual bool awaitsReply() const = 0;
    virtual bool isSentAtOnce() const = 0;
    virtual bool isFlushedImmediately() const = 0;
    virtual void readFields(base::core::InputStream& in);
    virtual void writeFields(base::core::OutputStream& out) const;
    // Client side, for a reply that arrived with ok = true: builds the reply of this request
    // class and reads its fields. Default: a PluginHostVoidReply, reading nothing.
    virtual base::core::SmartPtr<PluginHostReply> createReply(base::core::InputStream& in) const;

    base::core::String toString() const override;

    // Main thread: PluginHost::runRequest on the host of _handler. A request without a handler
    // (made by a client, never read by a host) has nowhere to run: it logs an error line. A
    // failure thrown by the run is logged as "PluginHost: Request failed: " with the request's
    // text and the failure, and a request that awaits a reply and has not answered is answered
    // with "Could not run " + the type name + ": " + the failure's message. Throws nothing.
    void run() override;
    // Main thread: the request's work on the host.
    virtual void execute(PluginHost& host) = 0;
    // Main thread: called by sendReply just before the reply is queued, at most once per
    // request: when it throws, the failure's error reply goes without it. Nothing by default.
    virtual void afterRun() {}
    // Main thread: afterRun (the first time), then binds the reply to this request and queues
    // it on _handler. Without a handler the reply is dropped with an error line.
    void sendReply(const base::core::SmartPtr<PluginHostReply>& reply);
    // sendReply with a PluginHostErrorReply carrying message.
    void sendErrorReply(const base::core::String& message);
    // sendErrorReply with message, ": " and the exception's message (a null text is left out,
    // the ": " always stands).
    void replyWithError(const base::core::String& message, const base::core::Exception& exception);

    ~PluginHostRequest() override;

    // On the host: the handler whose reader read the request (replies are queued on it; it
    // leads to the PluginHost). On the client: the in-process handler, or null over pipes.
    base::core::SmartPtr<PluginHostProxyHandler> _handler;
    // Client only: who receives the reply.
    base::core::SmartPtr<PluginHostAsyncReplyHandler> _asyncReplyHandler;
    // -1 when the request has none; numbered from 1 by the client's pipe proxy.
    int32_t _asyncRequestId = -1;

protected:
    // Defined where PluginHostProxyHandler is complete: the request takes a reference to it.
    explicit PluginHostRequest(PluginHostProxyHandler* handler);

private:
    // The error reply and log line of a run that threw message; throws nothing.
    void answerFailure(const base::core::String& message) noexcept;

    // Set by sendReply: a failure after the reply is only logged.
    bool mReplied = false;
    // Set when afterRun is called (or skipped by the failure's error reply): once per request.
    bool mAfterRunCalled = false;
};

// Class body part of every concrete request class (see the header comment).
#define PLUGINHOST_REQUEST(Class, Base)                                                        \
public:                                                                                        \
    explicit Class(PluginHostProxyHandler* handler = nullptr) : Base(handler) {}               \
    static constexpr int32_t kTableIndex = requestTableIndex(#Class);                          \
    static_assert(kTableIndex >= 0, #Class " is missing from PLUGINHOST_REQUEST_TABLE");       \
    /* 0 until PluginHostRequest::registerAll, then the class's wire type id. */               \
    static inline int32_t sTypeId = 0;                                                         \
    static PluginHostRequest* create(PluginHostProxyHandler* handler)                          \
    {                                                                                          \
        return new Class(handler);                                                             \
    }                                                                                          \
    int32_t getTypeId() const override { return sTypeId; }                                     \
    const char* getTypeName() const override { return #Class; }                                \
    bool awaitsReply() const override { return kRequestClassTraits[kTableIndex].awaitsReply; } \
    bool isSentAtOnce() const override { return kRequestClassTraits[kTableIndex].sentAtOnce; } \
    bool isFlushedImmediately() const override                                                 \
    {                                                                                          \
        return kRequestClassTraits[kTableIndex].flushedImmediately;                            \
    }                                                                                          \
                                                                                               \
private:
