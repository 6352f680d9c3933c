/*
 * Keeps a process-wide registry that maps wire type ids to reader functions and reads and writes a
 * notification's header. registerAll numbers the classes from the notification table and must run
 * before read. read looks up the reader by id, and write pairs with it by writing the header
 * first.
 */
#include "protocol/PluginHostNotification.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "protocol/AllNotifications.h"

using base::core::SmartPtr;

namespace {

std::vector<PluginHostNotification::RegistryEntry>& registry()
{
    // A function-local static, so the vector is built on first use rather than at an unordered
    // static-initialization time.
    static std::vector<PluginHostNotification::RegistryEntry> entries;
    return entries;
}

template <class Notification>
SmartPtr<PluginHostNotification> readNotification(base::core::InputStream& in)
{
    SmartPtr<PluginHostNotification> notification(new Notification());
    notification->_pluginInstanceId = in.readInt32();
    notification->readFields(in);
    return notification;
}

}  // namespace

void PluginHostNotification::registerAll()
{
    auto& entries = registry();
    if (!entries.empty())
        return;
    entries.reserve(kNotificationClassCount);
// Ids count from 1 in table order: the first class gets 1 and the third gets 3, so a type id of 0
// is never valid.
#define PLUGINHOST_REGISTER_NOTIFICATION(Class)                    \
    Class::sTypeId = static_cast<int32_t>(entries.size()) + 1;      \
    entries.push_back(RegistryEntry{Class::sTypeId, #Class, &readNotification<Class>});
    PLUGINHOST_NOTIFICATION_TABLE(PLUGINHOST_REGISTER_NOTIFICATION)
#undef PLUGINHOST_REGISTER_NOTIFICATION
}

void PluginHostNotification::destroyRegistry()
{
    // Swapping with an empty vector frees the storage as well; clear would keep the capacity.
    std::vector<RegistryEntry>().swap(registry());
}

const std::vector<PluginHostNotification::RegistryEntry>& PluginHostNotification::getRegistry()
{
    return registry();
}

SmartPtr<PluginHostNotification> PluginHostNotification::read(base::core::InputStream& in)
{
    int32_t typeId = in.readInt32();
    const auto& entries = registry();
    if (typeId < 1 || typeId > static_cast<int32_t>(entries.size()))
        throw base::core::IOException("Unknown notification type");
    // Ids start at 1, so entry typeId - 1 holds the reader; the range check above keeps this index
    // inside the vector.
    return entries[typeId - 1].reader(in);
}

void PluginHostNotification::write(base::core::OutputStream& out) const
{
    writeHeader(out);
    writeFields(out);
}

void PluginHostNotification::writeHeader(base::core::OutputStream& out) const
{
    out.writeInt32(getTypeId());
    out.writeInt32(_pluginInstanceId);
}
