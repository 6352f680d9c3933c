// VST 2 editors embedded in the host's X11 window on a private Xvfb server: the test plug-in's
// editor and a zam editor open (the window id as the effEditOpen pointer), draw something a
// screenshot sees, are idled from the editor timer and close with the window.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/core/SmartPtr.h"
#include "host/DisplayConnection.h"
#include "host/PluginHost.h"
#include "host/PluginWindow.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/EditorTestHost.h"
#include "support/TemporaryFolder.h"
#include "support/Vst2TestSupport.h"
#include "support/XvfbEditorTest.h"
#include "support/XvfbServer.h"
#include "vst2/Vst2PluginApi.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testvst2;

class Vst2EditorOnXvfbTest : public XvfbEditorTest
{
protected:
    void SetUp() override
    {
        XvfbEditorTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            testHost = std::make_unique<EditorTestHost>();
    }
    PluginHost* editorHost() override { return testHost ? &testHost->host() : nullptr; }
    void runEditorHostWork() override { testHost->runPostedWork(); }
    void releaseEditorHost() override
    {
        if (testHost)
            testHost->stopAll();
        instance = nullptr;
        testHost.reset();
        module = nullptr;
    }
    // The editor's idle (the window's timer in the host) runs once per round.
    void afterSettleRound() override
    {
        if (instance)
            instance->onEditorIdle();
    }

    Vst2PluginInstance& create(const char* path, const std::string& pluginId)
    {
        module = Vst2PluginApi::getInstance().loadPlugin(&testHost->host(), String(path));
        SmartPtr<PluginInstance> created;
        module->createInstance(created, 1, String(pluginId.c_str()), 48000, 256, true, 0, String(), String());
        instance = SmartPtr<Vst2PluginInstance>(static_cast<Vst2PluginInstance*>(created.get()));
        testHost->start(*instance);
        return *instance;
    }
    void openEditor() { XvfbEditorTest::openEditor(*instance); }

    std::unique_ptr<EditorTestHost> testHost;
    SmartPtr<Plugin> module;
    SmartPtr<Vst2PluginInstance> instance;
};

TEST_F(Vst2EditorOnXvfbTest, TheTestEditorOpensInTheHostWindowDrawsIdlesAndCloses)
{
    Vst2PluginInstance& gain = create(ZELVOR_TEST_VST2_PLUGIN_PATH, "");
    ASSERT_TRUE(gain.hasGui());
    openEditor();
    PluginWindow* window = gain.getWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(probeOf(gain).editorParent, static_cast<intptr_t>(window->getHandle())) << "the X11 window id";
    EXPECT_GT(probeOf(gain).editIdleCalls, 0);
    EXPECT_EQ(size_t(300) * 200, paintedPixels("Vst2TestEditorOpen", 100, 80, 300, 200));

    // A size request of the plug-in from another thread is carried out on the main thread (the
    // window takes 400 x 401).
    std::thread([&] { labAction(gain, kRequestSize, 400.0f); }).join();
    settle();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(probe, Window(window->getHandle()), &attributes));
    EXPECT_EQ(400, attributes.width);
    EXPECT_EQ(401, attributes.height);
    // Sizes no window can have are ignored.
    labAction(gain, kRequestSize, 9.0f);
    settle();
    ASSERT_TRUE(XGetWindowAttributes(probe, Window(window->getHandle()), &attributes));
    EXPECT_EQ(400, attributes.width);

    SmartPtr<CloseGUIRequest> close(new CloseGUIRequest());
    close->executeOnInstance(gain);
    settle();
    EXPECT_EQ(nullptr, gain.getWindow());
    EXPECT_EQ(1, probeOf(gain).opcodeCalls[vst2::effEditClose]);
}

TEST_F(Vst2EditorOnXvfbTest, AZamEditorOpensAndDraws)
{
    const char* zamComp = "/usr/lib/vst/ZamComp-vst.so";
    if (!std::filesystem::exists(zamComp))
        GTEST_SKIP() << "zam-plugins is not installed";
    // The module keeps strings of its editor in static storage past its last call; kept mapped,
    // the leak checker still sees them referenced. So is its OpenGL driver.
    static void* const keepMapped = dlopen(zamComp, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(nullptr, keepMapped);
    for (const char* driver : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    Vst2PluginInstance& zam = create(zamComp, "");
    ASSERT_TRUE(zam.hasGui());
    int32_t width = 0;
    int32_t height = 0;
    openEditor();
    ASSERT_NE(nullptr, zam.getWindow()) << "the zam editor did not open";
    ASSERT_TRUE(zam.getPluginSize(width, height));
    // The editor draws from its idle calls: the loop runs until it has drawn (a bound against a
    // hang, not a timing).
    for (int turn = 0; turn < 500 && paintedNow(100, 80, width, height) == 0; ++turn)
        settle();
    EXPECT_GT(paintedPixels("Vst2ZamEditorOpen", 100, 80, width, height), size_t(0));
    SmartPtr<CloseGUIRequest> close(new CloseGUIRequest());
    close->executeOnInstance(zam);
    settle();
    EXPECT_EQ(nullptr, zam.getWindow());
}

}  // namespace
}  // namespace zelvor_test
