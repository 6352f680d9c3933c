/*
 * Reports a sandboxed host's death as one standard-error line, a fixed prefix followed by the
 * reason, and does nothing else.
 */
#include "tools/TestRemotePluginHostProxyManager.h"

#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"

void TestRemotePluginHostProxyManager::pluginHostDied(RemotePluginHostProxy&,
                                                      const base::core::String& reason)
{
    base::core::StringBuilder text;
    text << "Remote plugin process died : " << reason;
    base::core::System::err()->println(text.toString());
}
