#pragma once

// The keys of the editor window in the VST 3 vocabulary. The window's key handler speaks the
// host's key vocabulary (Windows virtual-key codes, see host/X11KeyMap.h); an IPlugView expects
// the VST 3 virtual key codes of pluginterfaces/base/keycodes.h, which the SDK shipped with this
// system does not contain, so the codes are declared here with their published values.
//
// Plain functions without state: any thread.

#include <cstdint>

namespace vst3_keys {

// VST 3 virtual key codes (the published enumeration, in its order).
enum VirtualKey : int16_t
{
    kKeyBack = 1,
    kKeyTab = 2,
    kKeyClear = 3,
    kKeyReturn = 4,
    kKeyPause = 5,
    kKeyEscape = 6,
    kKeySpace = 7,
    kKeyNext = 8,
    kKeyEnd = 9,
    kKeyHome = 10,
    kKeyLeft = 11,
    kKeyUp = 12,
    kKeyRight = 13,
    kKeyDown = 14,
    kKeyPageUp = 15,
    kKeyPageDown = 16,
    kKeySelect = 17,
    kKeyPrint = 18,
    kKeyEnter = 19,
    kKeySnapshot = 20,
    kKeyInsert = 21,
    kKeyDelete = 22,
    kKeyHelp = 23,
    kKeyNumpad0 = 24,  // .. kKeyNumpad9 = 33
    kKeyMultiply = 34,
    kKeyAdd = 35,
    kKeySeparator = 36,
    kKeySubtract = 37,
    kKeyDecimal = 38,
    kKeyDivide = 39,
    kKeyF1 = 40,  // .. kKeyF12 = 51
    kKeyNumLock = 52,
    kKeyScroll = 53,
    kKeyShift = 54,
    kKeyControl = 55,
    kKeyAlt = 56,
    kKeyEquals = 57,
    kKeyContextMenu = 58,
    kKeyMediaPlay = 59,
    kKeyMediaStop = 60,
    kKeyMediaPrev = 61,
    kKeyMediaNext = 62,
    kKeyVolumeUp = 63,
    kKeyVolumeDown = 64,
    kKeyF13 = 65,  // .. kKeyF24 = 76
    kKeySuper = 77,
};

// VST 3 KeyModifier bits.
constexpr int16_t kShiftModifier = 1;
constexpr int16_t kAlternateModifier = 2;
constexpr int16_t kCommandModifier = 4;

// What a view receives for one key of the window.
struct ViewKey
{
    char16_t character = 0;
    int16_t keyCode = 0;
    int16_t modifiers = 0;
};

// The view's key for the window's (character, Windows virtual-key code, modifier bits: shift 1,
// control 2, left alt 8). Keys with a VST 3 virtual code get it; keys that type a character
// (letters, digits, punctuation) go as that character with key code 0, as VST 3 sends them; a
// letter or digit key whose character the window did not give (0, for example with Control
// held) goes as its lower-case character, so the view still learns which key it was. A
// character outside UTF-16's range reads as 0.
ViewKey viewKeyFromWindowKey(int32_t character, int32_t virtualKey, int32_t modifiers);

// The VST 3 virtual key code of a Windows virtual-key code; 0 when it has none.
int16_t virtualKeyFromWindowsKey(int32_t virtualKey);

}  // namespace vst3_keys
