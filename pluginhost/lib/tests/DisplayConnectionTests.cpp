// The display connection wakes the main loop when an X event arrives. Runs against a private
// Xvfb server on a free display number; skipped where Xvfb is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/DisplayConnection.h"
#include "host/MainThreadLoop.h"
#include "protocol/PluginHostAction.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

extern char** environ;

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// A private X server for one test; the display number is the server's own choice.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string displayFd = std::to_string(fds[1]);
        const char* argv[] = {kXvfb, "-displayfd", displayFd.c_str(), "-nolisten", "tcp",
                              "-screen", "0", "320x240x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&mPid, kXvfb, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number once it listens.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (mPid > 0 && poll(&wait, 1, 20000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty())
            mDisplay = ":" + number;
    }

    ~PrivateXServer()
    {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }

    const std::string& display() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

class CountingClient : public MainThreadLoop::Client
{
public:
    void dispatchAction(const base::core::SmartPtr<PluginHostAction>& action) override
    {
        action->run();
    }
    void dispatchTick() override
    {
        // A guard, not a timing check: give up after many ticks instead of hanging.
        if (++ticks == 2000)
            loop->postStop(nullptr);
    }
    void dispatchWatch(const std::function<void()>& onReadable) override { onReadable(); }

    MainThreadLoop* loop = nullptr;
    int ticks = 0;
};

}  // namespace

TEST(DisplayConnection, WithoutDisplayTheHostRunsHeadless)
{
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved != nullptr ? saved : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(nullptr, DisplayConnection::open());
    if (saved != nullptr)
        setenv("DISPLAY", keep.c_str(), 1);
}

TEST(DisplayConnection, AnXEventWakesTheMainLoop)
{
    if (access(kXvfb, X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report a display";

    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved != nullptr ? saved : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    std::unique_ptr<DisplayConnection> connection = DisplayConnection::open();
    if (saved != nullptr)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
    ASSERT_NE(nullptr, connection);

    CountingClient client;
    auto loop = MainThreadLoop::create(client, 5);
    client.loop = loop.get();
    int clientMessages = 0;
    connection->setEventObserver([&](int32_t type, int64_t window) {
        if (type == ClientMessage && window == connection->getEventWindow()) {
            ++clientMessages;
            loop->postStop(nullptr);
        }
    });
    loop->addWatch(connection->getFileDescriptor(),
                   [&] { connection->processPendingEvents(); });

    // Another client sends an event to the host's event window.
    Display* other = XOpenDisplay(server.display().c_str());
    ASSERT_NE(nullptr, other);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(connection->getEventWindow());
    event.xclient.message_type = XInternAtom(other, "ZELVOR_TEST_WAKE", False);
    event.xclient.format = 32;
    ASSERT_NE(0, XSendEvent(other, event.xclient.window, False, NoEventMask, &event));
    XFlush(other);

    loop->run();
    XCloseDisplay(other);
    EXPECT_EQ(1, clientMessages);
    EXPECT_LT(client.ticks, 2000);
    connection.reset();
}
