// X11 key symbols in the host's key vocabulary (Windows virtual-key codes) and the characters
// the editors' key handlers get.

#include <gtest/gtest.h>

#include <cstdint>

#include "host/KeyPassThrough.h"
#include "host/X11KeyMap.h"

// Last: the key symbol numbers.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {

// One row of the table: a label for failure traces, the X11 key symbol, the expected virtual-key
// code, and the expected character, which is 0 for keys that type none.
struct KeyCase {
    const char* name;
    uint32_t keySym;
    int32_t virtualKey;
    int32_t character;
};

// Lower- and upper-case letters give the same upper-case code, left and right Shift or Control
// share one code, and AltGr gives the same code as left Alt. Keypad digits have codes of their
// own, but keypad navigation keys give the same codes as the main block (keypad Home, like Home,
// gives 0x24). Symbols with no matching key, including 0 and 0xFFFFFFFF, must give 0 for both
// lookups.
const KeyCase kKeys[] = {
    {"a", XK_a, 'A', 'a'},
    {"A (Shift does not change the key)", XK_A, 'A', 'A'},
    {"z", XK_z, 'Z', 'z'},
    {"0", XK_0, '0', '0'},
    {"9", XK_9, '9', '9'},
    {"space", XK_space, 0x20, ' '},
    {"Return", XK_Return, 0x0D, 13},
    {"BackSpace", XK_BackSpace, 0x08, 8},
    {"Tab", XK_Tab, 0x09, 9},
    {"Shift-Tab", XK_ISO_Left_Tab, 0x09, 9},
    {"Escape", XK_Escape, 0x1B, 27},
    {"Delete", XK_Delete, 0x2E, 0},
    {"Insert", XK_Insert, 0x2D, 0},
    {"Home", XK_Home, 0x24, 0},
    {"End", XK_End, 0x23, 0},
    {"Page Up", XK_Prior, 0x21, 0},
    {"Page Down", XK_Next, 0x22, 0},
    {"Left", XK_Left, 0x25, 0},
    {"Up", XK_Up, 0x26, 0},
    {"Right", XK_Right, 0x27, 0},
    {"Down", XK_Down, 0x28, 0},
    {"F1", XK_F1, 0x70, 0},
    {"F12", XK_F12, 0x7B, 0},
    {"F24", XK_F24, 0x87, 0},
    {"left Shift", XK_Shift_L, 0x10, 0},
    {"right Shift", XK_Shift_R, 0x10, 0},
    {"left Control", XK_Control_L, 0x11, 0},
    {"right Control", XK_Control_R, 0x11, 0},
    {"left Alt", XK_Alt_L, 0x12, 0},
    {"AltGr", XK_ISO_Level3_Shift, 0x12, 0},
    {"Caps Lock", XK_Caps_Lock, 0x14, 0},
    {"Num Lock", XK_Num_Lock, 0x90, 0},
    {"Scroll Lock", XK_Scroll_Lock, 0x91, 0},
    {"Pause", XK_Pause, 0x13, 0},
    {"Print", XK_Print, 0x2C, 0},
    {"Menu", XK_Menu, 0x5D, 0},
    {"left Super", XK_Super_L, 0x5B, 0},
    {"keypad 0 (Num Lock on)", XK_KP_0, 0x60, '0'},
    {"keypad 9 (Num Lock on)", XK_KP_9, 0x69, '9'},
    {"keypad Home (Num Lock off)", XK_KP_Home, 0x24, 0},
    {"keypad Begin (Num Lock off)", XK_KP_Begin, 0x0C, 0},
    {"keypad Delete (Num Lock off)", XK_KP_Delete, 0x2E, 0},
    {"keypad *", XK_KP_Multiply, 0x6A, '*'},
    {"keypad +", XK_KP_Add, 0x6B, '+'},
    {"keypad -", XK_KP_Subtract, 0x6D, '-'},
    {"keypad .", XK_KP_Decimal, 0x6E, '.'},
    {"keypad /", XK_KP_Divide, 0x6F, '/'},
    {"keypad Enter", XK_KP_Enter, 0x0D, 13},
    {";", XK_semicolon, 0xBA, ';'},
    {"=", XK_equal, 0xBB, '='},
    {",", XK_comma, 0xBC, ','},
    {"-", XK_minus, 0xBD, '-'},
    {".", XK_period, 0xBE, '.'},
    {"/", XK_slash, 0xBF, '/'},
    {"`", XK_grave, 0xC0, '`'},
    {"[", XK_bracketleft, 0xDB, '['},
    {"\\", XK_backslash, 0xDC, '\\'},
    {"]", XK_bracketright, 0xDD, ']'},
    {"'", XK_apostrophe, 0xDE, '\''},
    {"the 102nd key's <", XK_less, 0xE2, '<'},
    {"volume mute", XF86XK_AudioMute, 0xAD, 0},
    {"play", XF86XK_AudioPlay, 0xB3, 0},
    {"next track", XF86XK_AudioNext, 0xB0, 0},
    // Symbols without a Windows key: no virtual key, no character.
    {"no symbol", 0, 0, 0},
    {"a-umlaut", XK_adiaeresis, 0, 0},
    {"dead acute", XK_dead_acute, 0, 0},
    {"the largest symbol", 0xFFFFFFFFu, 0, 0},
};

// Checks both lookups on every row and keeps going after a failure, since EXPECT does not stop the
// loop.
TEST(X11KeyMap, KeySymbolsGiveTheWindowsVirtualKeysAndCharacters)
{
    for (const KeyCase& c : kKeys) {
        // Attaches the row's label to any failure in this iteration; without it, a failure would
        // not say which key broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.virtualKey, x11_key_map::virtualKeyFromKeySym(c.keySym));
        EXPECT_EQ(c.character, x11_key_map::characterFromKeySym(c.keySym));
    }
}

// The pass-through's own tests name keys by their Windows codes: the X11 symbols of the keys it
// treats apart must give those codes.
TEST(X11KeyMap, TheKeysThePassThroughTreatsApartKeepTheirCodes)
{
    // The pass-through is keyed on this constant, so space must map to exactly that value.
    EXPECT_EQ(KeyPassThrough::VK_SPACE, x11_key_map::virtualKeyFromKeySym(XK_space));
    // The loop walks every lower-case letter symbol, relying on XK_a through XK_z being
    // consecutive.
    for (uint32_t letter = XK_a; letter <= XK_z; ++letter) {
        // Clearing bit 0x20 folds lower-case ASCII onto upper case (0x61 becomes 0x41), so the
        // check passes whether the map gives 'A'..'Z' or 'a'..'z'.
        const int32_t key = x11_key_map::virtualKeyFromKeySym(letter) & ~0x20;
        // The symbol number is streamed into the message, so a failure names the letter.
        EXPECT_TRUE(key >= 0x41 && key <= 0x5A) << letter;
    }
}

}  // namespace
