// The key pass-through from plug-in editor windows to the workstation's window.

#include <gtest/gtest.h>

#include "host/KeyPassThrough.h"

namespace {

using Outcome = KeyPassThrough::Outcome;

// Any nonzero window other than the broadcast one can be the editor's parent here. The cases pass
// 0 and BROADCAST_WINDOW to show windows that get no forwarding.
constexpr int64_t kParent = 0x4400001;  // the client window holding the editor
constexpr int32_t kScanA = 0x1E;
constexpr int32_t kScanF1 = 0x3B;
constexpr int32_t kScanSpace = 0x39;
constexpr int32_t kScanKeypadMultiply = 0x37;

// Builds a key-down. With repeat left false it is a first press; true marks an auto-repeat of a
// key already down.
KeyPassThrough::KeyMessage down(int32_t scan, int32_t vk, bool repeat = false)
{
    return {true, scan, repeat, vk};
}

// Builds a key-up, always with the third field set. The first test shows that such a key-up is
// still forwarded when its key-down was.
KeyPassThrough::KeyMessage up(int32_t scan, int32_t vk)
{
    return {false, scan, true, vk};
}

// Modifiers holds five flags. kShift sets the first, and the cases set the fourth for right
// control and the fifth for left alt.
const KeyPassThrough::Modifiers kNone{};
const KeyPassThrough::Modifiers kShift{true, false, false, false, false};

}  // namespace

TEST(KeyPassThrough, ShiftAReachesTheClientOnceAndItsRepeatsAreDropped)
{
    KeyPassThrough keys;
    // A first press with Shift is forwarded and marks the scan code as held, so the repeats below
    // are dropped rather than dispatched.
    EXPECT_EQ(Outcome::Forward, keys.handleKeyMessage(down(kScanA, 'A'), kParent, kShift, false));
    EXPECT_TRUE(keys.isHeld(kScanA));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Outcome::Drop,
                  keys.handleKeyMessage(down(kScanA, 'A', true), kParent, kShift, false));
    // The key-up is forwarded even though no modifiers are left, because its key-down was
    // forwarded. Forwarding it releases the key.
    EXPECT_EQ(Outcome::Forward, keys.handleKeyMessage(up(kScanA, 'A'), kParent, kNone, false));
    EXPECT_FALSE(keys.isHeld(kScanA));
}

TEST(KeyPassThrough, DecisionsForSingleMessages)
{
    struct Case
    {
        const char* what;
        KeyPassThrough::KeyMessage message;
        int64_t parent;
        KeyPassThrough::Modifiers modifiers;
        bool noteInput;
        Outcome expected;
    };
    const Case cases[] = {
        {"plain letter without note input", down(kScanA, 'A'), kParent, kNone, false,
         Outcome::Dispatch},
        {"plain letter with note input", down(kScanA, 'A'), kParent, kNone, true,
         Outcome::Forward},
        {"F1 counts as a letter for note input", down(kScanF1, 0x70), kParent, kNone, true,
         Outcome::Forward},
        {"keypad multiply lands on J", down(kScanKeypadMultiply, 0x6A), kParent, kNone, true,
         Outcome::Forward},
        {"space without modifiers", down(kScanSpace, 0x20), kParent, kNone, false,
         Outcome::Forward},
        {"right control", down(kScanA, 'A'), kParent, {false, false, false, true, false}, false,
         Outcome::Forward},
        {"left alt", down(kScanA, 'A'), kParent, {false, false, false, false, true}, false,
         Outcome::Forward},
        {"auto-repeat of a key not forwarded", down(kScanA, 'A', true), kParent, kShift, true,
         Outcome::Dispatch},
        {"no editor window matched", down(kScanA, 'A'), 0, kShift, true, Outcome::Dispatch},
        {"the broadcast window is no target", down(kScanA, 'A'), KeyPassThrough::BROADCAST_WINDOW,
         kShift, true, Outcome::Dispatch},
        {"key-up whose key-down was not forwarded", up(kScanA, 'A'), kParent, kShift, true,
         Outcome::Dispatch},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh object, so no key held by an earlier case changes the outcome.
        KeyPassThrough keys;
        EXPECT_EQ(c.expected, keys.handleKeyMessage(c.message, c.parent, c.modifiers, c.noteInput))
            << c.what;
    }
}

TEST(KeyPassThrough, HeldKeyDropsLaterKeyDownsForAnyWindowUntilItsKeyUpIsForwarded)
{
    KeyPassThrough keys;
    ASSERT_EQ(Outcome::Forward, keys.handleKeyMessage(down(kScanA, 'A'), kParent, kShift, false));
    // The key-up comes when no editor matches (its window went): it is dispatched, the key
    // stays held.
    EXPECT_EQ(Outcome::Dispatch, keys.handleKeyMessage(up(kScanA, 'A'), 0, kNone, false));
    // The key is still held after the dispatched key-up, so this key-down is dropped even though
    // no editor matches. Only clear() below releases it.
    EXPECT_EQ(Outcome::Drop, keys.handleKeyMessage(down(kScanA, 'A'), 0, kNone, false));
    keys.clear();
    EXPECT_EQ(Outcome::Dispatch, keys.handleKeyMessage(down(kScanA, 'A'), 0, kNone, false));
}

TEST(KeyPassThrough, UsLayoutMapsScanCodesToVirtualKeys)
{
    EXPECT_EQ('Q', KeyPassThrough::usLayoutVirtualKey(0x10));
    EXPECT_EQ('A', KeyPassThrough::usLayoutVirtualKey(kScanA));
    EXPECT_EQ('M', KeyPassThrough::usLayoutVirtualKey(0x32));
    EXPECT_EQ(0x7B, KeyPassThrough::usLayoutVirtualKey(0x58));  // F12
    // Scan codes past the end of the table and negative ones both give 0.
    EXPECT_EQ(0, KeyPassThrough::usLayoutVirtualKey(0x59));
    EXPECT_EQ(0, KeyPassThrough::usLayoutVirtualKey(-1));
    EXPECT_FALSE(KeyPassThrough::isNoteInputKey(0x58));  // F12: 0x5B
    EXPECT_FALSE(KeyPassThrough::isNoteInputKey(0x02));  // the digit 1
    EXPECT_TRUE(KeyPassThrough::isNoteInputKey(0x57));   // F11: 0x5A
}
