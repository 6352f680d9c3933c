// VST 3 plug-ins end to end through the real host program: this test plays the engine (see
// TestEngine.h). For the project's VST 3 test bundle and for every bundle installed in
// /usr/lib/vst3 it creates an instance, checks that the creation reply lists as many parameters
// as the plug-in itself reports, starts processing on an audio pipe, processes 86 blocks of 256
// frames of a sine through the shared memory, stops, destroys the instance and shuts the program
// down, which must end with 0.

#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "Vst3TestPluginModes.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/HostControlRequests.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginFeatureRequests.h"
#include "protocol/PluginInstanceState.h"
#include "support/XvfbServer.h"
#include "vst3/Vst3Host.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor_test::TestEngine;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kBlocks = 86;
constexpr int32_t kInstanceId = 1;

struct Vst3Bundle
{
    std::string name;
    std::string path;
    std::string pluginId;  // empty: the bundle's only class
};

std::vector<Vst3Bundle> vst3Bundles()
{
    std::vector<Vst3Bundle> bundles{
        {"ZelvorVst3TestPlugin", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId}};
    std::vector<std::string> installed;
    if (DIR* folder = opendir("/usr/lib/vst3")) {
        while (dirent* entry = readdir(folder)) {
            const std::string file = entry->d_name;
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".vst3") == 0)
                installed.push_back(file);
        }
        closedir(folder);
    }
    std::sort(installed.begin(), installed.end());
    for (const std::string& file : installed)
        bundles.push_back({file.substr(0, file.size() - 5), "/usr/lib/vst3/" + file, ""});
    return bundles;
}

// The parameter count the plug-in itself reports, asked with the bare VST 3 calls (not the
// host's instance code): its controller's getParameterCount.
int32 askParameterCount(const Vst3Bundle& bundle)
{
    const std::string name = bundle.path.substr(bundle.path.rfind('/') + 1, bundle.path.size() - bundle.path.rfind('/') - 6);
    const std::string file = bundle.path + "/Contents/x86_64-linux/" + name + ".so";
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return -1;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
    auto exitModule = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
    int32 count = -1;
    if (entry != nullptr && entry(module) && getFactory != nullptr) {
        IPluginFactory* factory = getFactory();
        FUID classId;
        if (!bundle.pluginId.empty()) {
            classId.fromString(bundle.pluginId.c_str());
        } else {
            for (int32 i = 0; i < factory->countClasses(); ++i) {
                PClassInfo info;
                if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                    classId = FUID::fromTUID(info.cid);
            }
        }
        auto* context = new Vst3Host(nullptr);
        void* object = nullptr;
        if (factory->createInstance(classId.toTUID(), IComponent::iid, &object) == kResultOk && object != nullptr) {
            auto* component = static_cast<IComponent*>(object);
            component->initialize(context->asHostApplication());
            void* controllerObject = nullptr;
            IEditController* controller = nullptr;
            bool separate = false;
            if (component->queryInterface(IEditController::iid, &controllerObject) == kResultOk) {
                controller = static_cast<IEditController*>(controllerObject);
            } else {
                TUID controllerId = {};
                if (component->getControllerClassId(controllerId) == kResultOk &&
                    factory->createInstance(controllerId, IEditController::iid, &controllerObject) == kResultOk) {
                    controller = static_cast<IEditController*>(controllerObject);
                    controller->initialize(context->asHostApplication());
                    separate = true;
                }
            }
            if (controller != nullptr) {
                count = controller->getParameterCount();
                if (separate)
                    controller->terminate();
                controller->release();
            }
            component->terminate();
            component->release();
        }
        factory->release();
        context->release();
        if (exitModule != nullptr)
            exitModule();
    }
    dlclose(module);
    return count;
}

// askParameterCount in a child of this process: installed plug-ins leak in their own code, and
// the child ends with _exit, before the leak checker would judge their module.
int32 ownParameterCount(const Vst3Bundle& bundle)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close(ends[0]);
        const int32 count = askParameterCount(bundle);
        const ssize_t written = write(ends[1], &count, sizeof(count));
        _exit(written == sizeof(count) ? 0 : 1);
    }
    close(ends[1]);
    int32 count = -1;
    if (read(ends[0], &count, sizeof(count)) != sizeof(count))
        count = -1;
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return count;
}

SmartPtr<CreatePluginInstanceRequest> vst3Creation(const Vst3Bundle& bundle)
{
    SmartPtr<CreatePluginInstanceRequest> create = TestEngine::clapCreation(kInstanceId, bundle.path.c_str(),
                                                                            bundle.pluginId.c_str());
    create->_pluginApi = 1;  // VST 3
    return create;
}

class EngineVst3 : public testing::TestWithParam<Vst3Bundle>
{
};

void runPluginThroughHost(TestEngine& engine, const Vst3Bundle& bundle);

void PrintTo(const Vst3Bundle& bundle, std::ostream* out)
{
    *out << bundle.path;
}

}  // namespace

TEST_P(EngineVst3, PluginIsCreatedProcessesASineAndIsDestroyedAndTheHostEndsWithZero)
{
    const Vst3Bundle& bundle = GetParam();
    TestEngine engine;
    try {
        runPluginThroughHost(engine, bundle);
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

namespace {

void runPluginThroughHost(TestEngine& engine, const Vst3Bundle& bundle)
{
    const int32 ownCount = ownParameterCount(bundle);
    ASSERT_GE(ownCount, 0) << "the plug-in could not be asked in this process";

    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.listenOnAudioPipe(0);
    const TestEngine::Response created = engine.waitForReply(engine.send(vst3Creation(bundle)));
    ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
    auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(kInstanceId, reply->_instanceId);
    ASSERT_NE(reply->_instanceState.get(), nullptr);
    EXPECT_EQ(static_cast<int32>(reply->_instanceState->parameterStates.size()), ownCount);

    ASSERT_TRUE(engine.connectAudio()) << engine.log();
    const TestEngine::SineRun run = engine.processSine(kInstanceId, kBlocks, kFrames, true);
    EXPECT_TRUE(run.finite);
    if (bundle.name == "ZelvorVst3TestPlugin") {
        EXPECT_GT(run.outputEnergy, 1.0) << "the test plug-in's gain passes the sine through";
    }

    engine.destroyAndShutDown(kInstanceId);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(TestAndInstalledPlugins, EngineVst3, testing::ValuesIn(vst3Bundles()),
                         [](const testing::TestParamInfo<Vst3Bundle>& info) {
                             return TestEngine::testName(info.param.name);
                         });

// A set-up failure of the plug-in costs only the instance: the engine gets an error reply and
// the same host creates the next instance.
TEST(EngineVst3Failures, ASetUpFailureIsAnErrorReplyAndTheHostGoesOn)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        const Vst3Bundle failing{"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kFailInitializeId};
        const TestEngine::Response refused = engine.waitForReply(engine.send(vst3Creation(failing)));
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.error.toUtf8().find("Could not initialize component: kResultFalse"), std::string::npos)
            << refused.error.toUtf8();
        const Vst3Bundle good{"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId};
        EXPECT_TRUE(engine.waitForReply(engine.send(vst3Creation(good))).ok) << engine.log();
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// ==== Editor views and parameter context menus through the real host program =================
//
// The host program on a private X server with this test as the engine: a VST 3 editor opens in
// the host's X11 window (class "vst3window") with the view's window inside, and closes; the
// engine's context-menu entries reach the plug-in's menu and its choice comes back, also after a
// menu whose answer came too late.

#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// These instances run without an audio pipe.
void destroyWithoutAudio(TestEngine& engine)
{
    SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest());
    destroy->_pluginInstanceId = kInstanceId;
    engine.send(destroy);
    EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok);
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

// A bound against a hang on a loaded machine, not a timing.
bool waitFor(const std::function<bool()>& condition, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The host's editor window (a top-level window of class "vst3window") and its first child.
void findEditor(Display* display, Window& host, Window& view)
{
    host = 0;
    view = 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count && host == 0; ++i) {
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint)) {
            if (hint.res_class != nullptr && std::string(hint.res_class) == "vst3window")
                host = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children != nullptr)
        XFree(children);
    if (host == 0)
        return;
    Window* inner = nullptr;
    if (XQueryTree(display, host, &root, &parent, &inner, &count)) {
        XWindowAttributes attributes{};
        if (count > 0 && XGetWindowAttributes(display, inner[0], &attributes) && attributes.map_state == IsViewable)
            view = inner[0];
        if (inner != nullptr)
            XFree(inner);
    }
}

void openAndCloseEditor(const Vst3Bundle& bundle)
{
    XvfbServer server;
    if (!server.available())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    ScopedDisplay display(server.display());
    Display* x = XOpenDisplay(server.display().c_str());
    ASSERT_NE(nullptr, x);
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        SmartPtr<CreatePluginInstanceRequest> create = vst3Creation(bundle);
        create->_audioThreadIndex = -1;
        const TestEngine::Response created = engine.waitForReply(engine.send(create));
        ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
        auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
        ASSERT_NE(nullptr, reply);
        EXPECT_TRUE(reply->_hasGUI);

        SmartPtr<OpenGUIRequest> open(new OpenGUIRequest());
        open->_pluginInstanceId = kInstanceId;
        open->_windowTitle = "Editor";
        open->_isWindowPositionKnown = true;
        open->_x = 100;
        open->_y = 80;
        open->_displayWidth = 1280;
        open->_displayHeight = 800;
        engine.send(open);
        auto roundTrip = [&] { EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok); };
        Window hostWindow = 0;
        Window view = 0;
        EXPECT_TRUE(waitFor([&] {
            roundTrip();
            findEditor(x, hostWindow, view);
            return view != 0;
        })) << "no editor window\n" << engine.log();

        SmartPtr<CloseGUIRequest> close(new CloseGUIRequest());
        close->_pluginInstanceId = kInstanceId;
        engine.send(close);
        EXPECT_TRUE(waitFor([&] {
            roundTrip();
            Window stillHost = 0;
            Window stillView = 0;
            findEditor(x, stillHost, stillView);
            return stillHost == 0;
        })) << "the editor window stayed\n" << engine.log();
        destroyWithoutAudio(engine);
    } catch (const base::core::Exception& failure) {
        ADD_FAILURE() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
    XCloseDisplay(x);
}

}  // namespace

TEST(EngineVst3Editor, TheTestViewOpensInTheHostsWindowAndCloses)
{
    openAndCloseEditor({"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kEditorId});
}

TEST(EngineVst3Editor, AZamViewOpensInTheHostsWindowAndCloses)
{
    if (access("/usr/lib/vst3/ZamComp.vst3", F_OK) != 0)
        GTEST_SKIP() << "zam-plugins is not installed";
    openAndCloseEditor({"ZamComp", "/usr/lib/vst3/ZamComp.vst3", ""});
}

// The debug action runs the first parameter's menu: the engine is asked for its entries, and
// the first one's choice and the menu's end come back. A menu the engine answers too late (after
// the host's time-out) leaves an answer in the pipe that must not become the next menu's.
TEST(EngineVst3ContextMenu, TheEnginesEntryIsChosenAndALateAnswerIsNotTakenForTheNextMenu)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        SmartPtr<CreatePluginInstanceRequest> create =
            vst3Creation({"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kEditorId});
        create->_audioThreadIndex = -1;
        ASSERT_TRUE(engine.waitForReply(engine.send(create)).ok) << engine.log();

        auto menuWith = [](const char* name, int32_t id) {
            SmartPtr<CreatedContextMenuRequest> answer(new CreatedContextMenuRequest());
            answer->_pluginInstanceId = kInstanceId;
            answer->_contextMenuInfo = SmartPtr<ContextMenuInfo>(new ContextMenuInfo());
            answer->_contextMenuInfo->items.push_back(
                SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(String(name), true, id)));
            return answer;
        };
        auto invokeFirst = [&] {
            SmartPtr<InvokeDebugActionPluginRequest> action(new InvokeDebugActionPluginRequest());
            action->_pluginInstanceId = kInstanceId;
            action->_debugActionName = String("invoke-first-item-in-first-param-context-menu");
            engine.send(action);
        };
        // The next notification of one kind, read from the pipe.
        size_t seen = engine.notifications().size();
        auto next = [&](auto* kind) -> decltype(kind) {
            using T = std::remove_pointer_t<decltype(kind)>;
            for (;;) {
                while (seen < engine.notifications().size()) {
                    auto* typed = dynamic_cast<T*>(engine.notifications()[seen++].get());
                    if (typed != nullptr)
                        return typed;
                }
                engine.readBatch();
            }
        };

        // 1: answered at once; the engine's entry 7 is chosen, then the menu ends (-1).
        invokeFirst();
        next(static_cast<CreateParameterContextMenuNotification*>(nullptr));
        engine.send(menuWith("Seven", 7));
        EXPECT_EQ(7, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);
        EXPECT_EQ(-1, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);

        // 2: not answered; the host gives up after its time-out and the empty menu ends (-1).
        invokeFirst();
        next(static_cast<CreateParameterContextMenuNotification*>(nullptr));
        EXPECT_EQ(-1, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);

        // 3: the late answer of menu 2 comes first, then menu 3's own: entry 8, not 99.
        engine.send(menuWith("Late", 99));
        invokeFirst();
        next(static_cast<CreateParameterContextMenuNotification*>(nullptr));
        engine.send(menuWith("Eight", 8));
        EXPECT_EQ(8, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);
        EXPECT_EQ(-1, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);

        destroyWithoutAudio(engine);
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}
