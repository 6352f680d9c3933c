#pragma once

// XvfbServer: a private X server for one test, on the display number the server chooses
// (-displayfd), stopped when the object goes. available() is false when Xvfb is not installed or
// did not start; the test then skips with a message. ScopedDisplay points DISPLAY at the server
// for the host and the plug-ins the test creates, and puts the old value back.
//
// It also turns the GL driver's shader cache off for those clients (editors that draw with
// OpenGL render through Mesa's software driver here): the cache would be written into the home
// folder, outside the test's own, and a filled cache makes a run on this machine behave unlike
// one on a fresh machine, where every shader is compiled.
//
// Screenshots are read with XGetImage on a connection of the test's own and written as binary
// PPM files into a folder the test names (its own temporary folder), never the working folder.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class XvfbServer
{
public:
    // A server with one screen of width x height at 24 bits.
    XvfbServer(int width = 1280, int height = 800);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool available() const { return !mDisplay.empty(); }
    // ":N"
    const std::string& display() const { return mDisplay; }

    struct Image {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
        uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    };
    // The whole screen; empty when it cannot be read.
    Image screenshot() const;
    static bool writePpm(const Image& image, const std::string& path);

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

class ScopedDisplay
{
public:
    explicit ScopedDisplay(const std::string& display);
    ~ScopedDisplay();
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    // One environment variable set (or removed, for an empty value) while the object lives.
    class Variable
    {
    public:
        Variable(const char* name, const std::string& value);
        ~Variable();
        Variable(const Variable&) = delete;
        Variable& operator=(const Variable&) = delete;

    private:
        const char* mName;
        std::optional<std::string> mOld;
    };
    Variable mDisplay;
    Variable mShaderCache;
};
