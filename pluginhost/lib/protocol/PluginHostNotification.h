#pragma once

// PluginHostNotification: a message that the plug-in host sends to its client unasked, about one
// plug-in instance, and the notification registry that numbers the classes on the wire.
//
// Wire form (behind the framing's async id 0): int32 type id (the class's position in
// NotificationTable.h), int32 instance id, then the class's fields (writeFields / readFields,
// which agree field by field). A class without fields is exactly these 8 bytes.
//
// Text form: the class name, "(", the fields the class prints, ")"; the instance id is never
// printed and nothing follows the parenthesis.
//
// Every concrete notification class writes PLUGINHOST_NOTIFICATION(ClassName) in its body: that
// gives it its static type id, getTypeName and dispatchTo (defined with the listener, which
// fixes the handler of each class); a class missing from the table does not compile. Concrete
// classes have a default constructor for the registry's reader, with instance id -1 and every
// field at its initial value.
//
// Ownership: counted (SmartPtr), Object's class allocation; owns its Strings, vectors, records.
// Threads: built on the host's main thread (instance id -1, stamped by the sending instance),
// written by the thread that sends the queue, read by the client's response reader and
// dispatched on the client proxy's executor. Immutable once queued. The registry is built once,
// without a lock, before any thread reads notifications; afterwards it is only read.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "protocol/NotificationTable.h"
#include "protocol/PluginHostResponse.h"

class PluginHostNotificationListener;

class PluginHostNotification : public PluginHostResponse
{
public:
    // Builds one notification of a class from the stream (instance id and fields).
    using Reader = base::core::SmartPtr<PluginHostNotification> (*)(base::core::InputStream& in);

    struct RegistryEntry {
        int32_t typeId;
        const char* name;
        Reader reader;
    };

    // Fills the registry from NotificationTable.h and sets every class's static type id to its
    // position. A second call changes nothing.
    static void registerAll();
    // Empties the registry (process exit). Static type ids keep their values.
    static void destroyRegistry();
    static const std::vector<RegistryEntry>& getRegistry();

    // Reads one notification. A type id outside 1..registry size throws IOException
    // "Unknown notification type" after consuming only its 4 bytes. The notification is owned by
    // the returned pointer from the moment it is made, so a failing field read frees it.
    static base::core::SmartPtr<PluginHostNotification> read(base::core::InputStream& in);

    bool isNotification() const final { return true; }
    // int32 type id, int32 instance id, then writeFields.
    void write(base::core::OutputStream& out) const final;
    void writeHeader(base::core::OutputStream& out) const;

    virtual int32_t getTypeId() const = 0;
    // False only for PluginStartedMakingUndoableChangeNotification: the instance queues it
    // without processing its pending state changes first.
    virtual bool processStateChangesFirst() const { return true; }
    // Calls the listener's handler for this notification's class with the notification.
    virtual void dispatchTo(PluginHostNotificationListener& listener) = 0;

    // The class's fields after the header, in wire order.
    virtual void readFields(base::core::InputStream&) {}
    virtual void writeFields(base::core::OutputStream&) const {}

    // The instance the notification is about; -1 until the sending instance stamps it.
    int32_t _pluginInstanceId = -1;
};

// Class body part of every concrete notification class (see the header comment).
#define PLUGINHOST_NOTIFICATION(Class)                                                           \
public:                                                                                          \
    static constexpr int32_t kTableIndex = notificationTableIndex(#Class);                       \
    static_assert(kTableIndex >= 0, #Class " is missing from PLUGINHOST_NOTIFICATION_TABLE");    \
    /* 0 until PluginHostNotification::registerAll, then the class's wire type id. */            \
    static inline int32_t sTypeId = 0;                                                           \
    int32_t getTypeId() const override { return sTypeId; }                                       \
    const char* getTypeName() const override { return #Class; }                                  \
    void dispatchTo(PluginHostNotificationListener& listener) override;                          \
                                                                                                 \
private:
