#pragma once

// Vst3ViewFrame: the IPlugFrame an editor view gets when the instance's host object offers no
// IPlugFrame face of its own. It serves the two things a view on Linux needs from its frame:
// resize requests (IPlugFrame::resizeView, moved to the instance's window) and the host's run
// loop (queryInterface for Steinberg::Linux::IRunLoop). When the host object is a frame itself,
// the view gets that one and this class is not used.
//
// Ownership: counted (atomic). The instance holds the first reference; the view holds more and
// may outlive the instance. The back pointer is not counted: the instance clears it (detach)
// under the frame's mutex before it goes, and every call that reaches the instance holds that
// mutex, so a call either completes before the detach or finds no instance.
//
// Threads: resizeView from any thread (the instance posts the window change to the main
// thread); queryInterface from any thread.

#include <atomic>

#include "base/core/RecursiveMutex.h"
#include "pluginterfaces/gui/iplugview.h"

class Vst3PluginInstance;

class Vst3ViewFrame final : public Steinberg::IPlugFrame
{
public:
    explicit Vst3ViewFrame(Vst3PluginInstance* instance);
    Vst3ViewFrame(const Vst3ViewFrame&) = delete;
    Vst3ViewFrame& operator=(const Vst3ViewFrame&) = delete;

    void detach();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    // The view must be the instance's current view and the size within 10..16000; the window
    // then takes the size and the view is told it with onSize.
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

private:
    ~Vst3ViewFrame() = default;

    std::atomic<Steinberg::uint32> mReferences{1};
    base::core::RecursiveMutex mMutex;
    Vst3PluginInstance* mInstance;
};
