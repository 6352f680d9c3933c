#include "host/KeyPassThrough.h"

KeyPassThrough::Outcome KeyPassThrough::handleKeyMessage(const KeyMessage& message,
                                                         int64_t editorParentWindow,
                                                         const Modifiers& modifiers,
                                                         bool noteInputEnabled)
{
    const int32_t scanCode = message.scanCode & 0xFF;
    const bool held = isHeld(scanCode);
    const bool matched = editorParentWindow != 0;
    if (message.isKeyDown) {
        // A repeated key-down of a forwarded key: the workstation already has it.
        if (held)
            return Outcome::Drop;
        if (message.isRepeat)
            return Outcome::Dispatch;
        bool passThrough = modifiers.leftShift || modifiers.rightShift || modifiers.leftControl ||
                           modifiers.rightControl || modifiers.leftAlt ||
                           message.virtualKey == VK_SPACE;
        if (!passThrough)
            passThrough = noteInputEnabled && isNoteInputKey(scanCode);
        if (!matched || !passThrough)
            return Outcome::Dispatch;
        // A key that cannot be posted anywhere goes to the plug-in instead of being lost.
        return forwardKeyMessage(editorParentWindow, true, scanCode) ? Outcome::Forward
                                                                     : Outcome::Dispatch;
    }
    if (matched && held && forwardKeyMessage(editorParentWindow, false, scanCode))
        return Outcome::Forward;
    return Outcome::Dispatch;
}

bool KeyPassThrough::forwardKeyMessage(int64_t window, bool isKeyDown, int32_t scanCode)
{
    if (window == 0 || window == BROADCAST_WINDOW)
        return false;
    const int32_t key = scanCode & 0xFF;
    if (!isKeyDown) {
        if (mHeldKeys.erase(key) == 0)
            return false;
    } else {
        mHeldKeys.insert(key);
    }
    return true;
}

int32_t KeyPassThrough::usLayoutVirtualKey(int32_t scanCode)
{
    // Set-1 scan codes of the US layout and their virtual keys (0: none); the keypad's scan
    // codes give the cursor keys, as the layout maps them without the extended bit.
    static constexpr int32_t kTable[0x59] = {
        /* 0x00 */ 0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',
        /* 0x08 */ '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09,
        /* 0x10 */ 'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',
        /* 0x18 */ 'O',  'P',  0xDB, 0xDD, 0x0D, 0xA2, 'A',  'S',
        /* 0x20 */ 'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA,
        /* 0x28 */ 0xDE, 0xC0, 0xA0, 0xDC, 'Z',  'X',  'C',  'V',
        /* 0x30 */ 'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0xA1, 0x6A,
        /* 0x38 */ 0xA4, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
        /* 0x40 */ 0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24,
        /* 0x48 */ 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
        /* 0x50 */ 0x28, 0x22, 0x2D, 0x2E, 0,    0,    0xE2, 0x7A,
        /* 0x58 */ 0x7B,
    };
    if (scanCode < 0 || scanCode >= static_cast<int32_t>(sizeof(kTable) / sizeof(kTable[0])))
        return 0;
    return kTable[scanCode];
}

bool KeyPassThrough::isNoteInputKey(int32_t scanCode)
{
    const int32_t key = usLayoutVirtualKey(scanCode & 0xFF) & ~0x20;
    return key >= 0x41 && key <= 0x5A;
}
