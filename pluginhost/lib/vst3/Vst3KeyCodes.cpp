/*
 * Converts the editor window's Windows virtual-key codes and key events into the character, VST 3
 * key code and modifier bits an IPlugView receives. virtualKeyFromWindowsKey maps the contiguous
 * numpad and function-key runs by offset and every other key by a linear search of a fixed table.
 * viewKeyFromWindowKey calls it, then fills in the character and the modifiers. Nothing is kept
 * between calls, so both functions may run on any thread.
 */
#include "vst3/Vst3KeyCodes.h"

namespace vst3_keys {

namespace {

// Windows virtual-key codes the table names (winuser.h values).
enum WindowsKey : int32_t
{
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkClear = 0x0C,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkPause = 0x13,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkSelect = 0x29,
    kVkPrint = 0x2A,
    kVkSnapshot = 0x2C,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkHelp = 0x2F,
    kVkLeftWin = 0x5B,
    kVkRightWin = 0x5C,
    kVkApps = 0x5D,
    kVkNumpad0 = 0x60,
    kVkNumpad9 = 0x69,
    kVkMultiply = 0x6A,
    kVkAdd = 0x6B,
    kVkSeparator = 0x6C,
    kVkSubtract = 0x6D,
    kVkDecimal = 0x6E,
    kVkDivide = 0x6F,
    kVkF1 = 0x70,
    kVkF12 = 0x7B,
    kVkF13 = 0x7C,
    kVkF24 = 0x87,
    kVkNumLock = 0x90,
    kVkScroll = 0x91,
    kVkLeftShift = 0xA0,
    kVkRightShift = 0xA1,
    kVkLeftControl = 0xA2,
    kVkRightControl = 0xA3,
    kVkLeftMenu = 0xA4,
    kVkRightMenu = 0xA5,
    kVkVolumeDown = 0xAE,
    kVkVolumeUp = 0xAF,
    kVkMediaNext = 0xB0,
    kVkMediaPrev = 0xB1,
    kVkMediaStop = 0xB2,
    kVkMediaPlay = 0xB3,
    kVkOemPlus = 0xBB,  // the '=' / '+' key of the US layout
};

// One row of the table. Several Windows codes may share a VST 3 code: the generic, left and right
// Shift, Control and Alt keys each collapse to one code.
struct Mapping
{
    int32_t windowsKey;
    int16_t vst3Key;
};

constexpr Mapping kKeys[] = {
    {kVkBack, kKeyBack},           {kVkTab, kKeyTab},
    {kVkClear, kKeyClear},         {kVkReturn, kKeyReturn},
    {kVkPause, kKeyPause},         {kVkEscape, kKeyEscape},
    {kVkSpace, kKeySpace},         {kVkPrior, kKeyPageUp},
    {kVkNext, kKeyPageDown},       {kVkEnd, kKeyEnd},
    {kVkHome, kKeyHome},           {kVkLeft, kKeyLeft},
    {kVkUp, kKeyUp},               {kVkRight, kKeyRight},
    {kVkDown, kKeyDown},           {kVkSelect, kKeySelect},
    {kVkPrint, kKeyPrint},         {kVkSnapshot, kKeySnapshot},
    {kVkInsert, kKeyInsert},       {kVkDelete, kKeyDelete},
    {kVkHelp, kKeyHelp},           {kVkMultiply, kKeyMultiply},
    {kVkAdd, kKeyAdd},             {kVkSeparator, kKeySeparator},
    {kVkSubtract, kKeySubtract},   {kVkDecimal, kKeyDecimal},
    {kVkDivide, kKeyDivide},       {kVkNumLock, kKeyNumLock},
    {kVkScroll, kKeyScroll},       {kVkShift, kKeyShift},
    {kVkLeftShift, kKeyShift},     {kVkRightShift, kKeyShift},
    {kVkControl, kKeyControl},     {kVkLeftControl, kKeyControl},
    {kVkRightControl, kKeyControl}, {kVkMenu, kKeyAlt},
    {kVkLeftMenu, kKeyAlt},        {kVkRightMenu, kKeyAlt},
    {kVkApps, kKeyContextMenu},    {kVkMediaPlay, kKeyMediaPlay},
    {kVkMediaStop, kKeyMediaStop}, {kVkMediaPrev, kKeyMediaPrev},
    {kVkMediaNext, kKeyMediaNext}, {kVkVolumeUp, kKeyVolumeUp},
    {kVkVolumeDown, kKeyVolumeDown}, {kVkLeftWin, kKeySuper},
    {kVkRightWin, kKeySuper},
};

}  // namespace

int16_t virtualKeyFromWindowsKey(int32_t virtualKey)
{
    // The ranges are contiguous on both sides, so an offset maps them: numpad 3 (0x63) gives 24 +
    // 3 = 27, F5 (0x74) gives 40 + 4 = 44, and F13 (0x7C) gives 65. F13..F24 need a run of their
    // own because the VST 3 codes jump after F12.
    if (virtualKey >= kVkNumpad0 && virtualKey <= kVkNumpad9)
        return static_cast<int16_t>(kKeyNumpad0 + (virtualKey - kVkNumpad0));
    if (virtualKey >= kVkF1 && virtualKey <= kVkF12)
        return static_cast<int16_t>(kKeyF1 + (virtualKey - kVkF1));
    if (virtualKey >= kVkF13 && virtualKey <= kVkF24)
        return static_cast<int16_t>(kKeyF13 + (virtualKey - kVkF13));
    // Any key outside the ranges and the table yields 0, which callers read as having no VST 3
    // code. Letters and digits are among these keys.
    for (const Mapping& mapping : kKeys) {
        if (mapping.windowsKey == virtualKey)
            return mapping.vst3Key;
    }
    return 0;
}

ViewKey viewKeyFromWindowKey(int32_t character, int32_t virtualKey, int32_t modifiers)
{
    ViewKey key;
    key.keyCode = virtualKeyFromWindowsKey(virtualKey);
    // A character the window gave takes precedence. Only when it is 0 (or beyond 0xFFFF) and the
    // key has no VST 3 code does the key fall back to its letter or digit: Q (0x51) held with
    // Control and given character 0 becomes 'q'.
    if (character > 0 && character <= 0xFFFF)
        key.character = static_cast<char16_t>(character);
    else if (key.keyCode == 0 && virtualKey >= 'A' && virtualKey <= 'Z')
        key.character = static_cast<char16_t>(virtualKey - 'A' + 'a');
    else if (key.keyCode == 0 && virtualKey >= '0' && virtualKey <= '9')
        key.character = static_cast<char16_t>(virtualKey);
    // The '=' key has a code of its own in VST 3 besides its character.
    if (key.keyCode == 0 && virtualKey == kVkOemPlus && (key.character == u'=' || key.character == 0))
        key.keyCode = kKeyEquals;
    // The window's bits are remapped to VST 3's: window modifiers 9 (shift plus alt) become 1 | 2
    // = 3, and control bit 2 becomes the command bit 4.
    if ((modifiers & 1) != 0)
        key.modifiers |= kShiftModifier;
    if ((modifiers & 8) != 0)
        key.modifiers |= kAlternateModifier;
    if ((modifiers & 2) != 0)
        key.modifiers |= kCommandModifier;
    return key;
}

}  // namespace vst3_keys
