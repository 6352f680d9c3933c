/*
 * Translates X11 key symbols into Windows virtual-key codes and into the characters the keys type.
 * virtualKeyFromKeySym first handles the consecutive symbol ranges (letters, digits, keypad
 * digits, F1 to F24) by arithmetic. Every other symbol is looked up by binary search in a table
 * whose order is checked at compile time. characterFromKeySym takes printable ASCII and keypad
 * digits by range and control keys and keypad operators by a switch. Neither function keeps state,
 * so they can be called in any order from any thread.
 */
#include "host/X11KeyMap.h"

#include <algorithm>
#include <iterator>

// The key symbol numbers only (macros, no Xlib calls): this unit stays free of a display.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace x11_key_map {
namespace {

// One table row: a key symbol and the virtual-key code it maps to.
struct KeyEntry {
    uint32_t keySym;
    int32_t virtualKey;
};

// Symbols outside the ranges handled in virtualKeyFromKeySym, sorted by symbol for the search.
constexpr KeyEntry kKeys[] = {
    {XK_space, 0x20},         {XK_apostrophe, 0xDE},    {XK_comma, 0xBC},
    {XK_minus, 0xBD},         {XK_period, 0xBE},        {XK_slash, 0xBF},
    {XK_semicolon, 0xBA},     {XK_less, 0xE2},          {XK_equal, 0xBB},
    {XK_bracketleft, 0xDB},   {XK_backslash, 0xDC},     {XK_bracketright, 0xDD},
    {XK_grave, 0xC0},         {XK_ISO_Level3_Shift, 0x12},
    {XK_ISO_Left_Tab, 0x09},  {XK_BackSpace, 0x08},     {XK_Tab, 0x09},
    {XK_Clear, 0x0C},         {XK_Return, 0x0D},        {XK_Pause, 0x13},
    {XK_Scroll_Lock, 0x91},   {XK_Sys_Req, 0x2C},       {XK_Escape, 0x1B},
    {XK_Home, 0x24},          {XK_Left, 0x25},          {XK_Up, 0x26},
    {XK_Right, 0x27},         {XK_Down, 0x28},          {XK_Prior, 0x21},
    {XK_Next, 0x22},          {XK_End, 0x23},           {XK_Select, 0x29},
    {XK_Print, 0x2C},         {XK_Execute, 0x2B},       {XK_Insert, 0x2D},
    {XK_Menu, 0x5D},          {XK_Help, 0x2F},          {XK_Break, 0x03},
    {XK_Num_Lock, 0x90},      {XK_KP_Space, 0x20},      {XK_KP_Tab, 0x09},
    {XK_KP_Enter, 0x0D},      {XK_KP_Home, 0x24},       {XK_KP_Left, 0x25},
    {XK_KP_Up, 0x26},         {XK_KP_Right, 0x27},      {XK_KP_Down, 0x28},
    {XK_KP_Prior, 0x21},      {XK_KP_Next, 0x22},       {XK_KP_End, 0x23},
    {XK_KP_Begin, 0x0C},      {XK_KP_Insert, 0x2D},     {XK_KP_Delete, 0x2E},
    {XK_KP_Multiply, 0x6A},   {XK_KP_Add, 0x6B},        {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},   {XK_KP_Decimal, 0x6E},    {XK_KP_Divide, 0x6F},
    {XK_Shift_L, 0x10},       {XK_Shift_R, 0x10},       {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},     {XK_Caps_Lock, 0x14},     {XK_Shift_Lock, 0x14},
    {XK_Meta_L, 0x12},        {XK_Meta_R, 0x12},        {XK_Alt_L, 0x12},
    {XK_Alt_R, 0x12},         {XK_Super_L, 0x5B},       {XK_Super_R, 0x5C},
    {XK_Delete, 0x2E},        {XF86XK_AudioLowerVolume, 0xAE},
    {XF86XK_AudioMute, 0xAD}, {XF86XK_AudioRaiseVolume, 0xAF},
    {XF86XK_AudioPlay, 0xB3}, {XF86XK_AudioStop, 0xB2}, {XF86XK_AudioPrev, 0xB1},
    {XF86XK_AudioNext, 0xB0},
};

// The order must be strictly increasing, so a duplicated symbol fails the check too; with a
// duplicate, lower_bound would only ever reach the first of the equal rows.
constexpr bool isSorted()
{
    for (size_t i = 1; i < std::size(kKeys); ++i)
        if (kKeys[i - 1].keySym >= kKeys[i].keySym)
            return false;
    return true;
}
// A row inserted out of order stops the build instead of making the search silently miss symbols.
static_assert(isSorted(), "the key table is searched by halves");

}  // namespace

// The ranges are tested before the table, so the table needs no rows for letters, digits or
// function keys.
int32_t virtualKeyFromKeySym(uint32_t keySym)
{
    // This relies on a..z being consecutive symbols: XK_c, two after XK_a, gives 'A' + 2 = 'C',
    // the same code as XK_C.
    if (keySym >= XK_a && keySym <= XK_z)
        return int32_t('A' + (keySym - XK_a));
    if (keySym >= XK_A && keySym <= XK_Z)
        return int32_t('A' + (keySym - XK_A));
    if (keySym >= XK_0 && keySym <= XK_9)
        return int32_t('0' + (keySym - XK_0));
    // Keypad digits give the numeric-pad codes from 0x60: XK_KP_5 gives 0x65.
    if (keySym >= XK_KP_0 && keySym <= XK_KP_9)
        return int32_t(0x60 + (keySym - XK_KP_0));
    // F1 to F24 give 0x70 upward: XK_F3 gives 0x72.
    if (keySym >= XK_F1 && keySym <= XK_F24)
        return int32_t(0x70 + (keySym - XK_F1));
    // lower_bound returns the first row whose symbol is not less than keySym; that row may hold a
    // larger symbol, or there may be no such row at all.
    const auto found = std::lower_bound(std::begin(kKeys), std::end(kKeys), keySym,
                                        [](const KeyEntry& entry, uint32_t wanted) {
                                            return entry.keySym < wanted;
                                        });
    // The equality test rejects the larger-symbol case, and the end test rejects the no-row case,
    // so an unknown symbol gives 0.
    return found != std::end(kKeys) && found->keySym == keySym ? found->virtualKey : 0;
}

int32_t characterFromKeySym(uint32_t keySym)
{
    // Printable ASCII symbols are their own characters, so a shifted symbol such as XK_exclam
    // comes back as '!'.
    if (keySym >= 0x20 && keySym <= 0x7E)
        return int32_t(keySym);
    if (keySym >= XK_KP_0 && keySym <= XK_KP_9)
        return int32_t('0' + (keySym - XK_KP_0));
    // The keypad operators type the same characters as their main-keyboard counterparts; Tab
    // symbols from both keyboards and Shift+Tab all give 9.
    switch (keySym) {
    case XK_BackSpace: return 8;
    case XK_Tab: case XK_KP_Tab: case XK_ISO_Left_Tab: return 9;
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_Escape: return 27;
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Separator: return ',';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    // This covers every non-printing symbol not listed above, including keypad navigation and
    // function keys.
    default: return 0;
    }
}

}  // namespace x11_key_map
