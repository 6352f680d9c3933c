#pragma once
// TestingNotificationListener: watches one tested instance. Every notification is printed (its
// text form, one line on standard output); a misbehaviour report adds its reason to the
// case's entry of the misbehaving list.
//
// Ownership: counted (base::core::Object); the proxy holds it while the instance lives.
// Threads: the proxy's executor (the host's main thread), the only writer of the misbehaving
// list while tests run.
#include "base/core/Object.h"
#include "protocol/PluginHostNotificationListener.h"
#include "tools/PluginTestCase.h"

class TestingNotificationListener : public base::core::Object,
                                    public PluginHostNotificationListener
{
public:
    TestingNotificationListener(const PluginTestCase& testCase, TestResults& results)
        : mTestCase(testCase), mResults(results)
    {
    }

    base::core::Object* getObject() override { return this; }
    void notificationReceived(PluginHostNotification& notification) override;
    void onPluginMisbehaving(PluginMisbehavingNotification& notification) override;

private:
    PluginTestCase mTestCase;
    TestResults& mResults;
};
