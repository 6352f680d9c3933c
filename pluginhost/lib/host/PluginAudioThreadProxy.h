#pragma once
// PluginAudioThreadProxy: the client end of one audio pipe of a host program, that is of one host
// audio thread. Made by RemotePluginHostProxy when an instance needs a new host audio thread;
// connected by the proxy's response thread once the host has started that thread; used by
// whichever client audio thread has claimed it (RemotePluginAudioContextProxy).
//
// Ownership: counted; held by its RemotePluginHostProxy. It holds the server pipe and, once
// connected, the connection whose streams the audio commands use.
// Threads: the connection is set once by the response thread before the thread's free flag is
// raised (which publishes it); afterwards only the claiming audio thread uses the streams, and the
// proxy's shutdown writes the final command after audio has stopped.
#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

class PluginAudioThreadProxy : public base::core::Object
{
public:
    PluginAudioThreadProxy(const base::core::SmartPtr<base::core::NamedServerPipe>& pipe,
                           int32_t index)
        : mPipe(pipe), mIndex(index)
    {
    }

    int32_t getIndex() const { return mIndex; }
    base::core::NamedServerPipe* getPipe() const { return mPipe.get(); }
    void setConnection(const base::core::SmartPtr<base::core::NamedPipe>& connection)
    {
        mConnection = connection;
    }
    bool isConnected() const { return mConnection != nullptr; }
    // Valid only while connected.
    base::core::InputStream& input() const { return *mConnection->getInputStream(); }
    base::core::OutputStream& output() const { return *mConnection->getOutputStream(); }

private:
    base::core::SmartPtr<base::core::NamedServerPipe> mPipe;
    base::core::SmartPtr<base::core::NamedPipe> mConnection;
    int32_t mIndex;
};
