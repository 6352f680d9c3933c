/*
 * Checks at compile time that the listener's handler list and the notification table name the same
 * classes. It then defines each notification class's dispatchTo from that list, so that each one
 * calls its own listener handler.
 */
#include "protocol/PluginHostNotificationListener.h"

#include <iterator>
#include <string_view>

#include "protocol/AllNotifications.h"

namespace {

// The listener's list and the registry's table must name the same 42 classes, each once.
constexpr const char* kListenerClassNames[] = {
#define PLUGINHOST_LISTENER_CLASS_NAME(Class, handler) #Class,
    PLUGINHOST_LISTENER_HANDLERS(PLUGINHOST_LISTENER_CLASS_NAME)
#undef PLUGINHOST_LISTENER_CLASS_NAME
};

// Equal sizes, every listed name appearing once, and every name found in the table together mean
// the two lists are the same set of classes.
constexpr bool listenerCoversEveryNotificationOnce()
{
    if (std::size(kListenerClassNames) != static_cast<size_t>(kNotificationClassCount))
        return false;
    for (const char* listed : kListenerClassNames) {
        int uses = 0;
        for (const char* other : kListenerClassNames)
            uses += std::string_view(listed) == other ? 1 : 0;
        if (uses != 1 || notificationTableIndex(listed) < 0)
            return false;
    }
    return true;
}

static_assert(listenerCoversEveryNotificationOnce(),
              "PLUGINHOST_LISTENER_HANDLERS and PLUGINHOST_NOTIFICATION_TABLE differ");
// Fixes the misbehaviour handler at slot index 10, the eleventh, so reordering the list breaks the
// build.
static_assert(std::string_view(kListenerClassNames[10]) == "PluginMisbehavingNotification",
              "the misbehaviour handler is the listener's eleventh");

}  // namespace

// Each generated dispatchTo passes *this with its concrete class, so the matching handler is
// picked with no cast.
#define PLUGINHOST_DEFINE_DISPATCH(Class, handler)                        \
    void Class::dispatchTo(PluginHostNotificationListener& listener)      \
    {                                                                     \
        listener.handler(*this);                                          \
    }
PLUGINHOST_LISTENER_HANDLERS(PLUGINHOST_DEFINE_DISPATCH)
#undef PLUGINHOST_DEFINE_DISPATCH
