// Editors of the real host program on a private X server, with this test as the engine (see
// TestEngine.h). A CLAP editor: the engine's window is a window of the test's own connection,
// the editor opens owned by it, and keys are typed into the editor through XTest as a keyboard
// would. Keys the workstation handles must reach the engine's window; the caps-lock state must
// reach the engine's pipe when it changes. An editor opens while the server's resources name a
// FIFO. A CLAP editor that registers a blocking socket of its own does not stop the host. Then
// the editors that map themselves on an event (XEmbed clients of CLAP and VST 3).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineEditorSupport.h"
#include "TestEngine.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/TemporaryFolder.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "Vst3TestPluginModes.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using base::core::SmartPtr;
using zelvor_test::TestEngine;
using zelvor_test::findHostWindow;
using zelvor_test::onlyChild;
using zelvor_test::openEditorRequest;
using zelvor_test::waitUntil;

namespace {

constexpr int32_t kInstanceId = 1;

// Starts the host program and creates instance kInstanceId of pluginId in the module at path
// (pluginApi 2 CLAP, 1 VST 3), without an audio thread: the editor tests drive no audio. A fatal
// failure when either fails.
void startWithEditorInstance(TestEngine& engine, const char* path, const char* pluginId,
                             uint8_t pluginApi = 2)
{
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    SmartPtr<CreatePluginInstanceRequest> create = TestEngine::clapCreation(kInstanceId, path, pluginId);
    create->_pluginApi = pluginApi;
    create->_audioThreadIndex = -1;
    const TestEngine::Response created = engine.waitForReply(engine.send(create));
    ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
}

struct Key {
    bool press;
    KeySym symbol;
    unsigned state;
    bool forwarded;  // sent by another client (the host), not typed into the window itself
    bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key)
{
    return out << (key.press ? "press " : "release ") << XKeysymToString(key.symbol) << " state "
               << key.state << (key.forwarded ? " forwarded" : " typed");
}

TEST(EngineEditor, KeysTypedIntoAnEditorReachTheEnginesWindowAndCapsLockItsPipe)
{
    zelvor_test::PrivateXServer xServer;
    if (!xServer.available())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    Display* x = xServer.probe();
    ASSERT_NE(nullptr, x);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x, &event, &error, &major, &minor)) {
        GTEST_SKIP() << "the X server has no XTest extension";
    }
    const Window engineWindow =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 900, 500, 300, 200, 0, 0, 0);
    XSelectInput(x, engineWindow, KeyPressMask | KeyReleaseMask);
    XMapWindow(x, engineWindow);
    XSync(x, False);

    TestEngine engine;
    startWithEditorInstance(engine, ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kEditorId);
    if (HasFatalFailure())
        return;

    SmartPtr<OpenGUIRequest> open = openEditorRequest(kInstanceId, int64_t(engineWindow));
    engine.send(open);
    // A ping's reply tells that the host has handled what it had before (the X events too).
    auto roundTrip = [&] { EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok); };

    Window hostWindow = 0;
    Window editor = 0;
    ASSERT_TRUE(waitUntil([&] {
        roundTrip();
        hostWindow = findHostWindow(x);
        editor = hostWindow != 0 ? onlyChild(x, hostWindow) : 0;
        XWindowAttributes attributes{};
        // The host follows the editor's window once it selects its keys too.
        return editor != 0 && XGetWindowAttributes(x, editor, &attributes) &&
               attributes.map_state == IsViewable && (attributes.all_event_masks & KeyPressMask) != 0;
    })) << "no editor window followed by the host\n" << engine.log();

    auto key = [&](KeySym symbol, bool press) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, symbol), press ? True : False, CurrentTime);
        XSync(x, False);
    };
    // The keys the engine's window got; forwarded ones are sent events, keys of its own not.
    std::vector<Key> keys;
    auto takeKeys = [&] {
        XEvent got;
        while (XCheckWindowEvent(x, engineWindow, KeyPressMask | KeyReleaseMask, &got))
            keys.push_back({got.type == KeyPress, XLookupKeysym(&got.xkey, 0),
                            got.xkey.state & (ShiftMask | ControlMask | Mod1Mask),
                            got.xkey.send_event != 0});
    };

    // The focus goes into the editor, as a user's click puts it there. A focus the window gets
    // right after it was shown counts as the system's and goes back to the engine's window, so
    // the focus is put into the editor until a key typed there is seen forwarded by the host
    // and the focus is still in the editor after the host's work for it.
    XTestFakeMotionEvent(x, DefaultScreen(x), 1270, 790, CurrentTime);
    int attempts = 0;
    Window lastFocus = 0;
    ASSERT_TRUE(waitUntil([&] {
        ++attempts;
        XSetInputFocus(x, editor, RevertToParent, CurrentTime);
        XSync(x, False);
        roundTrip();
        keys.clear();
        key(XK_Shift_L, true);
        key(XK_Shift_L, false);
        // Keys that went astray (a focus handed back between them) make another attempt.
        if (!waitUntil(
                [&] {
                    takeKeys();
                    return keys.size() >= 2;
                },
                5))
            return false;
        if (!keys[0].forwarded || !keys[1].forwarded)
            return false;
        roundTrip();
        int revert = 0;
        XGetInputFocus(x, &lastFocus, &revert);
        return lastFocus == editor;
    }, 90)) << "the focus does not stay in the editor after " << attempts << " attempts: the focus is "
        << lastFocus << ", the editor " << editor << ", the keys " << testing::PrintToString(keys)
        << "\n" << engine.log();
    keys.clear();

    key(XK_b, true);  // stays with the editor
    key(XK_b, false);
    key(XK_Shift_L, true);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Shift_L, false);
    key(XK_Caps_Lock, true);
    key(XK_Caps_Lock, false);

    const std::vector<Key> expected = {{true, XK_Shift_L, 0, true},
                                       {true, XK_a, ShiftMask, true},
                                       {false, XK_a, ShiftMask, true},
                                       {false, XK_Shift_L, ShiftMask, true}};
    EXPECT_TRUE(waitUntil([&] {
        takeKeys();
        return keys.size() >= expected.size();
    }));
    EXPECT_EQ(expected, keys);

    bool capsLockOn = false;
    EXPECT_TRUE(waitUntil([&] {
        roundTrip();
        for (const auto& notification : engine.notifications())
            if (auto* caps = dynamic_cast<CapsLockStateChangedNotification*>(notification.get()))
                capsLockOn = caps->_isOn;
        return capsLockOn;
    })) << engine.log();
    key(XK_Caps_Lock, true);
    key(XK_Caps_Lock, false);
    EXPECT_TRUE(waitUntil([&] {
        roundTrip();
        const auto& all = engine.notifications();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (auto* caps = dynamic_cast<CapsLockStateChangedNotification*>(it->get()))
                return !caps->_isOn;
        return false;
    })) << engine.log();

    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    XDestroyWindow(x, engineWindow);
}

}  // namespace

namespace {

// The host reads the display's DPI when an editor opens. A resources property that names a FIFO
// in an "#include" line must not stop it there: the open completes and the host answers. A
// watchdog guards against the hang only: after its deadline it opens the FIFO's other end, which
// lets a waiting read go on, and the test reports the wait.
TEST(EngineEditor, AResourcesIncludeOfAFifoDoesNotStopTheHostOpeningAnEditor)
{
    zelvor_test::PrivateXServer xServer;
    if (!xServer.available())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    Display* x = xServer.probe();
    ASSERT_NE(nullptr, x);
    zelvor_test::TemporaryFolder work;
    const std::string fifo = work.path() + "/resources-fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string resources = "#include \"" + fifo + "\"\nXft.dpi:\t144\n";
    XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(x, False);

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool hostWaited = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }))
            return;
        hostWaited = true;
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
    });

    TestEngine engine;
    engine.start();
    EXPECT_TRUE(engine.connect()) << engine.log();
    SmartPtr<CreatePluginInstanceRequest> create =
        TestEngine::clapCreation(kInstanceId, ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kEditorId);
    create->_audioThreadIndex = -1;
    EXPECT_TRUE(engine.waitForReply(engine.send(create)).ok) << engine.log();
    engine.send(openEditorRequest(kInstanceId));
    EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    EXPECT_FALSE(hostWaited) << "the host waited on the FIFO the resources include";
    EXPECT_TRUE(waitUntil([&] {
        EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok);
        return findHostWindow(x) != 0;
    })) << engine.log();
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

}  // namespace

namespace {

// Kills the host when finish() was not called within the deadline, so that a host whose main
// thread stopped fails the test instead of hanging it. finish() answers whether it had to.
class HangGuard
{
public:
    HangGuard(TestEngine& engine, int seconds)
        : mThread([this, &engine, seconds] {
              std::unique_lock<std::mutex> lock(mMutex);
              if (!mDone.wait_for(lock, std::chrono::seconds(seconds), [&] { return mFinished; })) {
                  mFired = true;
                  engine.killHost();
              }
          })
    {
    }
    ~HangGuard() { finish(); }
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFinished = true;
        }
        mDone.notify_all();
        if (mThread.joinable())
            mThread.join();
        return mFired;
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mFinished = false;
    bool mFired = false;
    std::thread mThread;
};

// A ping answered within the deadline (a bound against a hang, not a timing); a host that does
// not answer by then is killed, and nothing more may be sent to it.
bool answersPing(TestEngine& engine)
{
    HangGuard guard(engine, 30);
    try {
        const bool ok = engine.waitForReply(engine.send(new PingRequest())).ok;
        return !guard.finish() && ok;
    } catch (const base::core::Exception&) {
        guard.finish();
        return false;
    }
}

// The editor keeps a blocking socket to a helper of its own registered with the host's
// descriptor support and reads it in on_fd without checking, trusting the host to call only when
// something is there; nothing ever is. The host's serving of registered sockets after the
// registration and after each call into the editor must pass it by: the host answers the engine
// throughout, shows the editor and closes it.
TEST(EngineEditor, AnEditorsBlockingSocketIsNotServedWithoutDataSoTheHostKeepsAnswering)
{
    zelvor_test::PrivateXServer xServer;
    if (!xServer.available())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    Display* x = xServer.probe();
    ASSERT_NE(nullptr, x);
    TestEngine engine;
    startWithEditorInstance(engine, ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kEditorBlockingSocketId);
    if (HasFatalFailure())
        return;

    engine.send(openEditorRequest(kInstanceId));
    ASSERT_TRUE(answersPing(engine)) << "the host stopped answering once the editor registered its socket\n"
                                     << engine.log();
    bool answering = true;
    EXPECT_TRUE(waitUntil([&] {
        answering = answersPing(engine);
        const Window hostWindow = answering ? findHostWindow(x) : 0;
        const Window editor = hostWindow != 0 ? onlyChild(x, hostWindow) : 0;
        XWindowAttributes attributes{};
        return !answering ||
               (editor != 0 && XGetWindowAttributes(x, editor, &attributes) && attributes.map_state == IsViewable);
    }));
    ASSERT_TRUE(answering) << "the host stopped answering while it showed the editor\n" << engine.log();

    SmartPtr<CloseGUIRequest> close(new CloseGUIRequest());
    close->_pluginInstanceId = kInstanceId;
    engine.send(close);
    ASSERT_TRUE(answersPing(engine)) << engine.log();
    SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest());
    destroy->_pluginInstanceId = kInstanceId;
    engine.send(destroy);
    ASSERT_TRUE(answersPing(engine)) << engine.log();
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

}  // namespace

// ==== Editors that embed as XEmbed clients ====================================================
//
// The test plug-ins' XEmbed editors (CLAP kEditorXEmbedId, VST 3 kEditorXEmbedId) behave as
// toolkits that speak XEmbed: their window is created unmapped inside the host's, carries
// _XEMBED_INFO {0, 0}, and is mapped by the editor itself only when its embedder tells it of the
// embedding or when it serves the PropertyNotify of its own property, which its synchronous
// calls had already read into its Xlib queue before it registered its connection with the host.
// Through the real host program the editor must become viewable with its colour on screen, and
// close in order.
//
// Either way shows those editors, so two CLAP editors show one way each: kEditorXEmbedNotifiedId
// maps only on the embedder's XEMBED_EMBEDDED_NOTIFY (the host as embedder), kEditorServedId only
// on an event that is in its Xlib queue and never on its connection (the host's serving of the
// registered connection without readiness).


namespace {

struct XEmbedEditor {
    const char* name;
    int32_t pluginApi;  // 2 CLAP, 1 VST 3
    const char* path;
    const char* pluginId;
    uint32_t colour;  // 0xRRGGBB its Expose handler fills the window with
};

void PrintTo(const XEmbedEditor& editor, std::ostream* out)
{
    *out << editor.name;
}

class EngineXEmbedEditor : public testing::TestWithParam<XEmbedEditor>
{
};

// The colour of a window's pixel as the screen shows it (24-bit TrueColor: the pixel value is
// 0xRRGGBB); nullopt when the window cannot be read (not viewable, or gone).
std::optional<uint32_t> pixelOf(Display* display, Window window, int x, int y)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
}

TEST_P(EngineXEmbedEditor, IsShownDrawnAndClosedInOrder)
{
    const XEmbedEditor& plugin = GetParam();
    zelvor_test::PrivateXServer xServer;
    if (!xServer.available())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    Display* x = xServer.probe();
    ASSERT_NE(nullptr, x);

    TestEngine engine;
    startWithEditorInstance(engine, plugin.path, plugin.pluginId, plugin.pluginApi);
    if (HasFatalFailure())
        return;

    engine.send(openEditorRequest(kInstanceId));
    auto roundTrip = [&] { EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok); };
    Window hostWindow = 0;
    Window editor = 0;
    std::optional<uint32_t> shown;
    // The deadline only guards against a hang; the editor is up within moments when it works.
    EXPECT_TRUE(waitUntil([&] {
        roundTrip();
        hostWindow = findHostWindow(x);
        editor = hostWindow != 0 ? onlyChild(x, hostWindow) : 0;
        shown = editor != 0 ? pixelOf(x, editor, 40, 30) : std::nullopt;
        return shown == plugin.colour;
    })) << "the editor window " << editor << " inside the host's " << hostWindow
        << (shown ? " shows another colour" : " is not viewable") << "\n" << engine.log();

    SmartPtr<CloseGUIRequest> close(new CloseGUIRequest());
    close->_pluginInstanceId = kInstanceId;
    engine.send(close);
    EXPECT_TRUE(waitUntil([&] {
        roundTrip();
        return findHostWindow(x) == 0;
    })) << "the editor window stayed\n" << engine.log();
    SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest());
    destroy->_pluginInstanceId = kInstanceId;
    engine.send(destroy);
    roundTrip();
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    // In order: the editor let go of its window and connection before the host's window went,
    // so the host never touched a window that was gone.
    EXPECT_EQ(std::string::npos, engine.log().find("X11 error")) << engine.log();
}

INSTANTIATE_TEST_SUITE_P(
    ClapAndVst3, EngineXEmbedEditor,
    testing::Values(XEmbedEditor{"Clap", 2, ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kEditorXEmbedId,
                                 zelvor::testplugin::kEditorColour},
                    XEmbedEditor{"ClapEmbedderAlone", 2, ZELVOR_TEST_CLAP_PLUGIN_PATH,
                                 zelvor::testplugin::kEditorXEmbedNotifiedId, zelvor::testplugin::kEditorColour},
                    XEmbedEditor{"ClapDescriptorServingAlone", 2, ZELVOR_TEST_CLAP_PLUGIN_PATH,
                                 zelvor::testplugin::kEditorServedId, zelvor::testplugin::kEditorColour},
                    XEmbedEditor{"Vst3", 1, ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kEditorXEmbedId,
                                 vst3_test_plugin::kXEmbedViewColour}),
    [](const testing::TestParamInfo<XEmbedEditor>& info) { return std::string(info.param.name); });

}  // namespace
