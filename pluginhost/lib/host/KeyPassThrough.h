#pragma once

// KeyPassThrough: decides what happens to a key press in a plug-in editor window. Keys that the
// workstation wants (anything with Shift, Ctrl or left Alt held, the space bar, and the letter
// keys while computer-keyboard note input is on) are forwarded to the client's window that the
// editor sits in; everything else goes to the plug-in. A forwarded key stays "held" until its
// key-up has been forwarded too, so the auto-repeated key-downs in between are dropped and a
// key-up reaches the workstation only when its key-down did.
//
// This is the pure decision: the platform layer reads the message (scan code, repeat bit,
// modifier state) and the host finds the editor window; the caller then dispatches, drops or
// posts the message to the parent window as told.
//
// Keys are scan codes of the PC keyboard (set 1, 0..255, the extended bit not included), which
// on Linux is the X11 key code minus 8. Virtual-key codes are the Windows ones, the internal key
// vocabulary of the host.
//
// Ownership: a value inside PluginHost. Threads: main thread only.

#include <cstdint>
#include <unordered_set>

class KeyPassThrough
{
public:
    static constexpr int32_t VK_SPACE = 0x20;
    // The window handle that means "every window"; never a forward target.
    static constexpr int64_t BROADCAST_WINDOW = 0xFFFF;

    enum class Outcome : uint8_t
    {
        Dispatch,  // give the message to the plug-in window as usual
        Drop,      // consumed: neither dispatched nor forwarded
        Forward,   // consumed: post it to the editor's parent window
    };

    struct KeyMessage
    {
        bool isKeyDown = true;   // key-down, else key-up
        int32_t scanCode = 0;    // 0..255
        bool isRepeat = false;   // the key was already down (auto-repeat)
        int32_t virtualKey = 0;  // the message's virtual-key code
    };

    struct Modifiers
    {
        bool leftShift = false;
        bool rightShift = false;
        bool leftControl = false;
        bool rightControl = false;
        bool leftAlt = false;
    };

    // One key message. editorParentWindow is the handle of the client window that holds the
    // matched plug-in editor, or 0 when the message's window belongs to no editor.
    Outcome handleKeyMessage(const KeyMessage& message, int64_t editorParentWindow,
                             const Modifiers& modifiers, bool noteInputEnabled);

    // Keeps the held-key set for a message posted to window; false (nothing posted) for no
    // window, the broadcast window, or a key-up whose key-down was not forwarded.
    bool forwardKeyMessage(int64_t window, bool isKeyDown, int32_t scanCode);

    bool isHeld(int32_t scanCode) const { return mHeldKeys.count(scanCode & 0xFF) != 0; }
    // Forgets one held key whose key-up went to a window outside the editors (the focus moved
    // while it was down), so that its next press is decided anew instead of dropped as a
    // repeat. For platforms that tell a fresh press from a repeat for certain.
    void forget(int32_t scanCode) { mHeldKeys.erase(scanCode & 0xFF); }
    // Forgets every held key (the editor windows that held them are gone).
    void clear() { mHeldKeys.clear(); }

    // The virtual key of a scan code on the US keyboard layout, 0 when it has none.
    static int32_t usLayoutVirtualKey(int32_t scanCode);
    // The note-input test: the US-layout key of the scan code, with bit 0x20 cleared, lies in
    // 0x41..0x5A (letters; F1..F11 land there too, as on the designed platform).
    static bool isNoteInputKey(int32_t scanCode);

private:
    std::unordered_set<int32_t> mHeldKeys;
};
