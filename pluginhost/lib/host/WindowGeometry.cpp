/*
 * Window placement arithmetic on WindowRect edges: building rects from a position and size,
 * growing a client rect by frame extents, fitting or nudging a rect into a work area, centring,
 * default placement in an owner, and picking the monitor nearest a rect. Sums are done in 64 bits
 * and clamped back into int32, so extreme coordinates saturate instead of wrapping.
 * fitRectToWorkArea always moves both axes. keepWindowOnScreen moves an axis only when
 * axisNeedsPlacing asks for it.
 */
#include "host/WindowGeometry.h"

#include <algorithm>
#include <limits>

// Saturates at the int32 limits; for example, 3000000000 becomes 2147483647.
int32_t clampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

WindowRect WindowRect::fromPositionAndSize(int64_t x, int64_t y, int64_t width, int64_t height)
{
    // The extent is kept: a position too close to the end of the range moves back instead.
    width = std::clamp<int64_t>(width, 0, std::numeric_limits<int32_t>::max());
    height = std::clamp<int64_t>(height, 0, std::numeric_limits<int32_t>::max());
    // Example: x = 2147483600 with width 100 clamps left to 2147483547, so right lands exactly on
    // the int32 maximum and the full width is kept.
    const int64_t left = std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max() - width);
    const int64_t top = std::clamp<int64_t>(y, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max() - height);
    return WindowRect{int32_t(left), int32_t(top), int32_t(left + width), int32_t(top + height)};
}

// A frame edge that would pass the int32 range saturates instead of wrapping.
WindowRect FrameExtents::grow(const WindowRect& client) const
{
    return WindowRect{clampToInt32(int64_t(client.left) - left),
                      clampToInt32(int64_t(client.top) - top),
                      clampToInt32(int64_t(client.right) + right),
                      clampToInt32(int64_t(client.bottom) + bottom)};
}

namespace {

// One axis of fitRectToWorkArea: the new start of [start, end) inside [areaStart, areaEnd).
int64_t fitAxis(int64_t start, int64_t end, int64_t areaStart, int64_t areaEnd)
{
    // free is the slack on this axis. With none, the rect is at least as large as the area and its
    // start is pinned to areaStart. Example: area [0,1000) and rect [950,1150) give free 800, so
    // the start clamps to 800 and the rect becomes [800,1000).
    const int64_t free = (areaEnd - areaStart) - (end - start);
    if (free <= 0)
        return areaStart;
    // Inside the free space the relative place is the place itself (computed exactly rather
    // than through a fraction that may round down by one).
    return std::clamp(start, areaStart, areaStart + free);
}

bool axisNeedsPlacing(int64_t start, int64_t end, int64_t areaStart, int64_t areaEnd)
{
    constexpr int64_t kMinVisible = 40;
    constexpr int64_t kMaxSnap = 99;
    // An axis needs placing when fewer than 40 units fall inside the area, or when it crosses an
    // edge by 1 to 99 units. On [0,1000), the axis [-50,450) is snapped back, but [-200,300) is
    // left alone.
    if (start + kMinVisible > areaEnd || end - kMinVisible < areaStart)
        return true;
    const int64_t overStart = areaStart - start;
    const int64_t overEnd = end - areaEnd;
    return (overStart >= 1 && overStart <= kMaxSnap) || (overEnd >= 1 && overEnd <= kMaxSnap);
}

void moveAxis(int32_t& start, int32_t& end, int64_t newStart)
{
    // The extent is kept, but both edges saturate independently, so the extent can shrink near the
    // int32 limits.
    const int64_t extent = int64_t(end) - start;
    start = clampToInt32(newStart);
    end = clampToInt32(newStart + extent);
}

}  // namespace

void fitRectToWorkArea(WindowRect& rect, const WindowRect& workArea)
{
    moveAxis(rect.left, rect.right, fitAxis(rect.left, rect.right, workArea.left, workArea.right));
    moveAxis(rect.top, rect.bottom, fitAxis(rect.top, rect.bottom, workArea.top, workArea.bottom));
}

void keepWindowOnScreen(WindowRect& rect, const WindowRect& workArea)
{
    if (axisNeedsPlacing(rect.left, rect.right, workArea.left, workArea.right))
        moveAxis(rect.left, rect.right,
                 fitAxis(rect.left, rect.right, workArea.left, workArea.right));
    if (axisNeedsPlacing(rect.top, rect.bottom, workArea.top, workArea.bottom))
        moveAxis(rect.top, rect.bottom,
                 fitAxis(rect.top, rect.bottom, workArea.top, workArea.bottom));
}

int32_t centreOnDisplay(int32_t displayStart, int32_t displayExtent, int32_t size)
{
    // Negative free room puts the start at displayStart. For example, extent 1920 and size 800
    // place the start at displayStart + 560.
    return clampToInt32(int64_t(displayStart) +
                        std::max<int64_t>(0, (int64_t(displayExtent) - size) / 2));
}

void defaultPositionInOwner(const WindowRect& owner, int32_t width, int32_t height, int32_t& x,
                            int32_t& y)
{
    // Free room goes 80% to the left of the window and 40% above it. A 200-wide window in a
    // 1000-wide owner sits 640 in from the owner's left edge. A window larger than its owner gets
    // its corner at the owner's corner.
    const float freeX = float(owner.width() - width) * 0.8f;
    const float freeY = float(owner.height() - height) * 0.4f;
    x = clampToInt32(int64_t(owner.left) + int64_t(std::max(0.0f, freeX)));
    y = clampToInt32(int64_t(owner.top) + int64_t(std::max(0.0f, freeY)));
}

WindowRect nearestWorkArea(const WindowRect& rect, const WindowRect* monitors, int32_t count)
{
    int32_t best = 0;
    // Starting at -1 lets the first monitor win even with zero overlap. After that, the largest
    // overlap wins, and ties go to the monitor whose centre has the smallest squared distance to
    // the rect's centre.
    int64_t bestOverlap = -1;
    double bestDistance = std::numeric_limits<double>::max();
    const double cx = (double(rect.left) + rect.right) / 2;
    const double cy = (double(rect.top) + rect.bottom) / 2;
    for (int32_t i = 0; i < count; ++i) {
        const WindowRect& m = monitors[i];
        const int64_t w = std::min<int64_t>(rect.right, m.right) - std::max<int64_t>(rect.left, m.left);
        const int64_t h = std::min<int64_t>(rect.bottom, m.bottom) - std::max<int64_t>(rect.top, m.top);
        const int64_t overlap = (w > 0 && h > 0) ? w * h : 0;
        const double dx = (double(m.left) + m.right) / 2 - cx;
        const double dy = (double(m.top) + m.bottom) / 2 - cy;
        const double distance = dx * dx + dy * dy;
        if (overlap > bestOverlap || (overlap == bestOverlap && distance < bestDistance)) {
            best = i;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return monitors[best];
}
