/*
 * Implements the Xvfb editor fixture and two free window queries. The queries ask the server on a
 * given connection through XQueryTree, freeing the children array that Xlib returns. SetUp skips
 * the test when the server is missing, then opens the test's own probe connection. TearDown
 * releases the derived fixture's host before closing that connection and the display. settle runs
 * two rounds in which the host's connection is flushed and its pending events are run on the
 * host's main loop. The pixel counters read the screen through a server screenshot or through
 * XGetImage on the probe.
 */
#include "support/XvfbEditorTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "host/DisplayConnection.h"
#include "host/PluginHost.h"
#include "plugin/PluginInstance.h"
#include "support/EditorOpenRequest.h"

WindowState windowState(Display* display, int64_t handle)
{
    WindowState state;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // On failure exists stays false, which tells the caller the window is gone.
    if (!XQueryTree(display, Window(handle), &root, &parent, &children, &count))
        return state;
    state.children.assign(children, children + count);
    if (children != nullptr)
        XFree(children);
    XWindowAttributes attributes{};
    // A window whose attributes cannot be read also reports exists false, though its children are
    // already filled in.
    if (!XGetWindowAttributes(display, Window(handle), &attributes))
        return state;
    Window child = 0;
    // Translates the window's origin into root coordinates, so x and y are screen positions even
    // for a reparented window.
    XTranslateCoordinates(display, Window(handle), root, 0, 0, &state.x, &state.y, &child);
    state.exists = true;
    state.viewable = attributes.map_state == IsViewable;
    state.width = attributes.width;
    state.height = attributes.height;
    return state;
}

bool isTopLevel(Display* display, int64_t handle)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count; ++i)
        found = found || int64_t(children[i]) == handle;
    if (children != nullptr)
        XFree(children);
    return found;
}

void XvfbEditorTest::SetUp()
{
    if (!server.available())
        GTEST_SKIP() << "Xvfb is not installed or did not start: editors on X11 not tested";
    display = std::make_unique<ScopedDisplay>(server.display());
    probe = XOpenDisplay(server.display().c_str());
    ASSERT_NE(nullptr, probe);
}

void XvfbEditorTest::TearDown()
{
    releaseEditorHost();
    if (probe != nullptr)
        XCloseDisplay(probe);
    display.reset();
}

void XvfbEditorTest::settle()
{
    PluginHost* host = editorHost();
    if (host == nullptr)
        return;
    DisplayConnection* connection = host->getDisplayConnection();
    auto* hostDisplay = static_cast<Display*>(connection->getNativeDisplay());
    // A second round lets replies to requests made while the first round's events were handled be
    // processed too.
    for (int round = 0; round < 2; ++round) {
        // XSync flushes the host's connection and waits for the server, so the resulting events
        // are queued before their processing is posted.
        XSync(hostDisplay, False);
        host->asyncExecFunction([connection] { connection->processPendingEvents(); });
        runEditorHostWork();
        afterSettleRound();
    }
}

void XvfbEditorTest::syncProbe()
{
    XSync(probe, False);
}

void XvfbEditorTest::openEditor(PluginInstance& instance, int64_t owner)
{
    zelvor_test::openEditorRequest(instance.getInstanceId(), owner)->executeOnInstance(instance);
    settle();
}

size_t XvfbEditorTest::paintedPixels(const std::string& name, int x, int y, int width, int height,
                                     uint32_t* centre)
{
    XvfbServer::Image shot = server.screenshot();
    EXPECT_EQ(1280, shot.width);
    // An empty screenshot counts nothing; the expectation above has already reported the failure.
    if (shot.width == 0)
        return 0;
    const std::string path = shots / (name + ".ppm");
    EXPECT_TRUE(XvfbServer::writePpm(shot, path)) << path;
    size_t painted = 0;
    // Rows and columns past the image are skipped, so a rectangle hanging off the screen counts
    // only its visible part.
    for (int row = y; row < y + height && row < shot.height; ++row)
        for (int column = x; column < x + width && column < shot.width; ++column)
            painted += shot.at(column, row) != 0;
    if (centre != nullptr)
        *centre = shot.at(x + width / 2, y + height / 2);
    return painted;
}

size_t XvfbEditorTest::paintedNow(int x, int y, int width, int height)
{
    XImage* image = XGetImage(probe, DefaultRootWindow(probe), x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    size_t painted = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            painted += (XGetPixel(image, column, row) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return painted;
}
