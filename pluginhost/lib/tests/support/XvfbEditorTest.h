#pragma once

// XvfbEditorTest: the base of the in-process editor tests of every format on a private Xvfb
// server (one server per test). It points DISPLAY at the server while the test runs, keeps a
// connection of the test's own to look at the screen, and gives the steps each format's editor
// tests take: letting the host's X requests and events through (settle), waiting for a state
// with a deadline, opening an editor as the engine asks for one, and counting painted pixels.
//
// A derived fixture makes its host after SetUp (the host opens its display when it is made)
// and answers the three hooks. Test thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/TemporaryFolder.h"
#include "support/XvfbServer.h"

class PluginHost;
class PluginInstance;
// Xlib's connection type, declared as Xlib does; its header stays out of this one (its macros,
// None among them, would reach every file that includes this).
typedef struct _XDisplay Display;

// What the server knows of a window (children as X11 window ids), asked on the given connection.
struct WindowState
{
    bool exists = false;
    bool viewable = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned long> children;
};
WindowState windowState(Display* display, int64_t handle);
// Whether the window is a child of the root window.
bool isTopLevel(Display* display, int64_t handle);

class XvfbEditorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The host whose main loop runs the editor (null while the test has not made it).
    virtual PluginHost* editorHost() = 0;
    // Runs the work posted to that host's main thread so far.
    virtual void runEditorHostWork() = 0;
    // Releases what the test made, before the test's display connection goes.
    virtual void releaseEditorHost() = 0;
    // After the host's events of each settle round (a VST 2 editor's idle, for example).
    virtual void afterSettleRound() {}

    // Lets the host's and the plug-in's requests reach the server and the host handle what
    // came back, as its display watch would inside its loop.
    void settle();
    // Waits until the server has handled the test connection's requests.
    void syncProbe();
    // Settles until condition() holds; false when the deadline passed first (a guard against a
    // hang on a loaded machine, not a timing).
    template <class Condition>
    bool waitUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            settle();
            syncProbe();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }
    // The engine's open request: at (100, 80) on a 1280 x 800 display, owned by owner.
    void openEditor(PluginInstance& instance, int64_t owner = 0);
    // Saves the screen into the test's folder as name.ppm and counts the pixels of the
    // rectangle that are not the server's black background; centre, when given, gets the
    // colour of the rectangle's centre.
    size_t paintedPixels(const std::string& name, int x, int y, int width, int height,
                         uint32_t* centre = nullptr);
    // The same count read from the screen without saving a picture.
    size_t paintedNow(int x, int y, int width, int height);

    XvfbServer server;
    zelvor_test::TemporaryFolder shots;
    std::unique_ptr<ScopedDisplay> display;
    Display* probe = nullptr;
};
