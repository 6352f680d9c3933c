#pragma once

// X11KeyMap: X11 key symbols in the host's key vocabulary, the Windows virtual-key codes that
// key pass-through, the editors' key handlers and the engine's key codes all speak. A table, so
// each format's own vocabulary (VST 3 virtual keys, VST 2 key codes) is one more table from the
// Windows codes, not another mapping from X11.
//
// Key symbols are the X11 protocol's numbers (keysymdef.h); the caller picks the symbol of the
// key as an unmodified key press gives it (column 0 of the key's symbols, or column 1 for keypad
// keys while Num Lock is on), as Windows reports a key's virtual key whatever the Shift state.
// Plain functions without state: any thread.

#include <cstdint>

namespace x11_key_map {

// The Windows virtual-key code of a key symbol, 0 for symbols without one. Letters of either
// case give 'A'..'Z'; both Shift, Control and Alt keys give VK_SHIFT, VK_CONTROL and VK_MENU, as
// key messages carry them; the punctuation keys give the US layout's VK_OEM codes.
int32_t virtualKeyFromKeySym(uint32_t keySym);

// The character of a key symbol as a key without modifiers types it: printable ASCII as it is,
// Backspace 8, Tab 9, Return and keypad Enter 13, Escape 27, keypad digits and operators their
// characters; 0 for every other symbol.
int32_t characterFromKeySym(uint32_t keySym);

}  // namespace x11_key_map
