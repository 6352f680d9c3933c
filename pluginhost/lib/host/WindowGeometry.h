#pragma once

// WindowGeometry: the placement rules of the host's editor windows as pure functions over
// rectangles, so every backend (X11, headless) places windows alike and the rules are tested
// without a window system.
//
// Coordinates are screen pixels; right and bottom are exclusive. Arithmetic is done in 64 bits
// and results are clamped into int32, so hostile sizes and positions from the engine cannot
// overflow.
//
// Threads: any (no state).

#include <cstdint>

struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int64_t width() const { return int64_t(right) - left; }
    int64_t height() const { return int64_t(bottom) - top; }
    static WindowRect fromPositionAndSize(int64_t x, int64_t y, int64_t width, int64_t height);
    bool operator==(const WindowRect&) const = default;
};

// The frame a window manager draws around the client area, per side.
struct FrameExtents {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    // The client rectangle grown by the frame.
    WindowRect grow(const WindowRect& client) const;
    bool operator==(const FrameExtents&) const = default;
};

int32_t clampToInt32(int64_t value);

// Moves rect inside workArea keeping its relative place in the free space, per axis: a
// rectangle larger than the work area starts at its left or top edge. The size never changes.
void fitRectToWorkArea(WindowRect& rect, const WindowRect& workArea);

// Re-places an axis as fitRectToWorkArea does only when fewer than 40 pixels of the rectangle
// lie inside the work area on that axis, or it sticks out over an edge by 1 to 99 pixels; a
// window that sticks out by 100 pixels or more but keeps 40 inside stays where the user put it.
void keepWindowOnScreen(WindowRect& rect, const WindowRect& workArea);

// The start of a window of extent size centred on a display: start + max(0, (extent - size) / 2),
// the half truncated toward zero.
int32_t centreOnDisplay(int32_t displayStart, int32_t displayExtent, int32_t size);

// The default place of a window whose x was not given: to the right and below inside the owner's
// rectangle (0.8 and 0.4 of the owner's free space, single precision, truncated).
void defaultPositionInOwner(const WindowRect& owner, int32_t width, int32_t height, int32_t& x,
                            int32_t& y);

// The work area of the monitor nearest to rect: the one that overlaps it most, else the one
// whose centre is closest. monitors must not be empty.
WindowRect nearestWorkArea(const WindowRect& rect, const WindowRect* monitors, int32_t count);
