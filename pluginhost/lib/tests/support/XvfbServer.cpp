/*
 * Starts a private Xvfb process that chooses its own display number and reports it back through a
 * pipe; the constructor reads that number, and the destructor terminates and reaps the process.
 * screenshot opens a connection of its own to that display and copies the root window into
 * row-major pixels, and writePpm writes such an image as a binary PPM file. ScopedDisplay sets
 * DISPLAY and MESA_SHADER_CACHE_DISABLE through two Variable members, each of which puts its
 * variable's previous value back, or removes it, when destroyed.
 */
#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {
constexpr const char* kXvfb = "/usr/bin/Xvfb";
// How long the server may take to announce its display (a guard against a hang, not a timing).
constexpr int kStartMillis = 20000;
}  // namespace

XvfbServer::XvfbServer(int width, int height)
{
    // Without the binary nothing is spawned and mDisplay stays empty, so available() reports
    // false.
    if (access(kXvfb, X_OK) != 0)
        return;
    int fds[2];
    // The write end is inherited by the server, which writes its display number into it.
    if (pipe(fds) != 0)
        return;
    // Only the write end must reach the server; the read end is closed on exec and also closed by
    // the spawn file actions.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string displayFd = std::to_string(fds[1]);
    // For example 1280 by 800 gives "1280x800x24".
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {kXvfb,   "-displayfd", displayFd.c_str(), "-nolisten", "tcp",
                          "-screen", "0",         screen.c_str(),    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // On failure mPid is -1, which skips the read loop and keeps the destructor from signalling
    // anything.
    if (posix_spawn(&mPid, kXvfb, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed so that a server dying before it writes gives
    // end of file on the read end instead of a wait.
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // Each byte gets up to kStartMillis; a timeout, an error, end of file or the newline ends the
    // loop. A server writing "1\n" leaves number as "1" and the display as ":1".
    while (mPid > 0 && poll(&wait, 1, kStartMillis) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    // With no digits read the display stays empty (available() false), while a spawned process is
    // still stopped by the destructor.
    if (!number.empty())
        mDisplay = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        // Blocks until the server has exited, so no zombie process is left.
        waitpid(mPid, nullptr, 0);
    }
}

XvfbServer::Image XvfbServer::screenshot() const
{
    Image image;
    // The connection is closed before returning; when it cannot be opened the result is the
    // default 0 by 0 image with no pixels.
    Display* display = XOpenDisplay(mDisplay.c_str());
    if (display == nullptr)
        return image;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width),
                             unsigned(height), AllPlanes, ZPixmap);
    if (shot != nullptr) {
        image.width = width;
        image.height = height;
        image.pixels.resize(size_t(width) * size_t(height));
        // Row-major index y * width + x, the same layout Image::at reads.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.pixels[size_t(y) * size_t(width) + size_t(x)] =
                    uint32_t(XGetPixel(shot, x, y) & 0xFFFFFF);
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

bool XvfbServer::writePpm(const Image& image, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // Header "P6", width and height, maximum 255, then three bytes per pixel; 0x102030 is written
    // as 0x10, 0x20, 0x30.
    std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
    for (uint32_t pixel : image.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                      static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    // True only when fclose succeeds, which also reports the final flush.
    return std::fclose(file) == 0;
}

// Both variables change at construction; as members they are restored in reverse order, the shader
// cache setting first, then DISPLAY.
ScopedDisplay::ScopedDisplay(const std::string& display)
    : mDisplay("DISPLAY", display), mShaderCache("MESA_SHADER_CACHE_DISABLE", "true")
{
}

ScopedDisplay::~ScopedDisplay() = default;

ScopedDisplay::Variable::Variable(const char* name, const std::string& value) : mName(name)
{
    // The optional keeps "was unset" apart from "was set", so the destructor knows whether to
    // restore or remove.
    if (const char* old = std::getenv(name))
        mOld = old;
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

ScopedDisplay::Variable::~Variable()
{
    if (mOld)
        setenv(mName, mOld->c_str(), 1);
    else
        unsetenv(mName);
}
