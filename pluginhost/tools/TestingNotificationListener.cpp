/*
 * Prints each notification, then lets it dispatch back to this listener's typed handlers, where a
 * misbehaviour report appends its reason to this case's entry, found or created.
 */
#include "tools/TestingNotificationListener.h"

#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "protocol/AllNotifications.h"
#include "tools/PluginErrors.h"

void TestingNotificationListener::notificationReceived(PluginHostNotification& notification)
{
    base::core::System::out()->println(notification.toString());
    notification.dispatchTo(*this);
}

void TestingNotificationListener::onPluginMisbehaving(PluginMisbehavingNotification& notification)
{
    PluginErrors::findOrCreate(mResults.misbehaving, mTestCase)
        .messages.push_back(notification._reason);
}
