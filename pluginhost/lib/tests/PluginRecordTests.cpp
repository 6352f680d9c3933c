// Stream forms of the records that the protocol carries: PluginAudioBus, PluginIOState,
// PluginParameterInfo, ContextMenuInfo and its items.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginParameterInfo.h"
#include "support/WireBytes.h"

using base::core::SmartPtr;
using namespace wire_test;

namespace {

// Writes the record into a fresh byte buffer through its own write method, so tests can compare
// stream forms as hex or hand them back to a reader.
template <class Record>
Bytes bytesOf(const Record& record)
{
    Bytes bytes;
    RecordingOutputStream out(bytes);
    record.write(out);
    return bytes;
}

// Runs the reader over the bytes and returns the message of the IOException it throws, or "(no
// exception)" when it reads through. Any other exception type is not caught and reaches the test.
std::string failureOf(void (*read)(const Bytes&), const Bytes& bytes)
{
    try {
        read(bytes);
    } catch (const base::core::IOException& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

// Builds a bus on the heap inside a SmartPtr, so it can go straight into the bus vectors of
// PluginIOState.
SmartPtr<PluginAudioBus> bus(const char* name, int32_t first, int32_t count, bool isMain = false)
{
    return SmartPtr<PluginAudioBus>(new PluginAudioBus(name, first, count, isMain));
}

}  // namespace

TEST(PluginAudioBus, ChannelIndexesCountUpFromTheFirst)
{
    // A bus that starts at channel 4 with 3 channels lists 4, 5 and 6. A count of 0 lists none,
    // and a count of -1 throws std::length_error.
    EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), bus("x", 4, 3)->channelIndexes);
    EXPECT_TRUE(bus("x", 4, 0)->channelIndexes.empty());
    EXPECT_THROW(PluginAudioBus("x", 0, -1, false), std::length_error);
}

TEST(PluginAudioBus, BusWithoutChannelsAndNullOrEmptyNames)
{
    PluginAudioBus nullName(base::core::String(), 0, 0, true);
    PluginAudioBus emptyName("", 0, 0, true);
    // Nine bytes: the isMain flag 01, then a name length of 0 and a channel count of 0, each a
    // little-endian int32. A null name writes the same bytes as an empty one.
    EXPECT_EQ("01 00 00 00 00 00 00 00 00", hex(bytesOf(nullName)));
    EXPECT_EQ(hex(bytesOf(nullName)), hex(bytesOf(emptyName)));

    // The reader must consume exactly the bytes that write produced. Starting at 2 with a count of
    // 2 gives the indexes 2 and 3.
    Bytes bytes = bytesOf(*bus("Side", 2, 2));
    LittleEndianInput in(bytes);
    PluginAudioBus read(in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_FALSE(read.isMain);
    EXPECT_EQ("Side", utf8(read.name));
    EXPECT_EQ((std::vector<int32_t>{2, 3}), read.channelIndexes);
}

TEST(PluginIOState, RoundTripKeepsEveryStreamField)
{
    PluginIOState state;
    state.inputBuses = {bus("In", 0, 2, true), bus("Side", 2, 2)};
    state.outputBuses = {bus("Out", 0, 2, true)};
    state.hasNoteInput = true;
    state.requiresRealtimeProcessing = true;
    // A negative latency checks that the field stays signed through the stream.
    state.latency = -64;
    Bytes bytes = bytesOf(state);
    LittleEndianInput in(bytes);
    PluginIOState read(in);
    EXPECT_TRUE(in.atEnd());
    // Writing the copy that was read must give identical bytes, so no written field is lost or
    // moved.
    EXPECT_EQ(hex(bytes), hex(bytesOf(read)));
    EXPECT_EQ(-64, read.latency);
    EXPECT_TRUE(read.hasSameBuses(state));
}

TEST(PluginIOState, SameBusesComparesChannelsAndNoteFlagsOnly)
{
    PluginIOState a;
    a.inputBuses = {bus("In", 0, 2, true)};
    a.outputBuses = {bus("Out", 0, 2, true)};
    // The copy differs in name, main flag, latency and the realtime field, and hasSameBuses must
    // still hold.
    PluginIOState renamed = a;
    renamed.inputBuses = {bus("Other", 0, 2, false)};
    renamed.latency = 100;
    renamed.realtime = true;
    EXPECT_TRUE(a.hasSameBuses(renamed));

    PluginIOState noteOutput = a;
    noteOutput.hasNoteOutput = true;
    EXPECT_FALSE(a.hasSameBuses(noteOutput));

    // Moving the first channel from 0 to 1 with the same count breaks the match, and so does
    // adding a bus.
    PluginIOState shifted = a;
    shifted.outputBuses = {bus("Out", 1, 2, true)};
    EXPECT_FALSE(a.hasSameBuses(shifted));

    PluginIOState extraBus = a;
    extraBus.outputBuses.push_back(bus("Aux", 2, 2));
    EXPECT_FALSE(a.hasSameBuses(extraBus));
}

TEST(PluginIOState, NegativeCountsAreRefused)
{
    // Reads a whole PluginIOState, so failureOf can catch its refusal.
    auto read = [](const Bytes& bytes) {
        LittleEndianInput in(bytes);
        PluginIOState state(in);
    };
    // The first case is a bus count of -1 with nothing after it. The second is a count of 1, an
    // isMain byte, an empty name (length 0) and then a channel count of -3.
    EXPECT_EQ("Invalid bus count -1", failureOf(read, int32LE(-1)));
    // One input bus whose channel count is negative.
    EXPECT_EQ("Invalid channel index count -3",
              failureOf(read, concat({int32LE(1), {1}, int32LE(0), int32LE(-3)})));
}

TEST(PluginParameterInfo, StreamFormRoundTripAndLayout)
{
    // Built with a null first argument, plug-in index 5 and id 1005.
    PluginParameterInfo info(nullptr, 5, 1005);
    info.listIndex = 3;
    info.name = "Mode";
    info.minValue = 0;
    info.maxValue = 2;
    info.defaultValue = 0.5;
    info.originValue = -1;
    info.setReadOnly(true);
    info.setStepped(true);
    info.setEditing(true);
    info.setHidden(true);
    Bytes bytes = bytesOf(info);
    // id, plug-in index, "Mode" and three empty Strings, six bools, two int32, two doubles,
    // int16 0.
    ASSERT_EQ(4u + 4 + (4 + 4) + 3 * 4 + 6 + 2 * 4 + 2 * 8 + 2, bytes.size());
    // With no value names, the stream ends in an int16 count of 0.
    EXPECT_EQ("00 00", hex(Bytes(bytes.end() - 2, bytes.end())));

    LittleEndianInput in(bytes);
    PluginParameterInfo read(in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(1005, read.id);
    EXPECT_EQ(5, read.pluginIndex);
    // listIndex was set to 3 but reads back as -1, so it is not in the stream form. originValue of
    // -1 is.
    EXPECT_EQ(-1, read.listIndex);
    EXPECT_EQ(-1.0, read.originValue);
    EXPECT_TRUE(read.isReadOnly());
    EXPECT_TRUE(read.isStepped());
    // isAutomatable was never set, so it is still false after the read.
    EXPECT_FALSE(read.isAutomatable());
    // Host-only flags do not travel.
    EXPECT_FALSE(read.isEditing());
    EXPECT_FALSE(read.isHidden());
    // The rewrite matching the original bytes shows that the editing and hidden flags never
    // reached the stream.
    EXPECT_EQ(hex(bytes), hex(bytesOf(read)));
}

TEST(PluginParameterInfo, FlagsShareOneByteWithoutDisturbingEachOther)
{
    // Setting and then clearing modulatable must leave the toggle and polyphonic bits set and must
    // not touch stepped.
    PluginParameterInfo info(nullptr, 0, 0);
    info.setToggle(true);
    info.setPolyphonicModulatable(true);
    info.setModulatable(true);
    info.setModulatable(false);
    EXPECT_TRUE(info.isToggle());
    EXPECT_TRUE(info.isPolyphonicModulatable());
    EXPECT_FALSE(info.isModulatable());
    EXPECT_FALSE(info.isStepped());
}

TEST(PluginParameterInfo, ValueNamesAndTheirCount)
{
    PluginParameterInfo info(nullptr, 0, 0);
    info.valueNames = {"Off", "On", ""};
    Bytes bytes = bytesOf(info);
    LittleEndianInput in(bytes);
    PluginParameterInfo read(in);
    // The empty third name still counts as an entry.
    ASSERT_EQ(3u, read.valueNames.size());
    EXPECT_EQ("On", utf8(read.valueNames[1]));

    // A negative int16 count is refused: replace the count and the 17 bytes of names.
    Bytes negative(bytes.begin(), bytes.end() - 2 - 17);
    // The kept bytes drop the trailing int16 count and the 17 bytes of names after it: "Off" (4 +
    // 3), "On" (4 + 2) and "" (4), each an int32 length plus its bytes. Pushing FF FF then writes
    // a count of -1.
    negative.push_back(0xFF);
    negative.push_back(0xFF);
    auto readInfo = [](const Bytes& b) {
        LittleEndianInput stream(b);
        PluginParameterInfo p(stream);
    };
    EXPECT_EQ("Invalid value name count -1", failureOf(readInfo, negative));
}

namespace {

// Records which visit method each item's accept calls, as words appended to calls in order.
struct VisitLog : ContextMenuItemInfoVisitor {
    void visitAction(ActionContextMenuItemInfo&) override { calls += "action "; }
    void visitToggle(ToggleContextMenuItemInfo&) override { calls += "toggle "; }
    void visitSeparator(SeparatorContextMenuItemInfo&) override { calls += "separator "; }
    void visitTitle(TitleContextMenuItemInfo&) override { calls += "title "; }
    std::string calls;
};

// Reads a menu from little-endian bytes through the static factory, which returns it in a
// SmartPtr.
SmartPtr<ContextMenuInfo> readMenu(const Bytes& bytes)
{
    LittleEndianInput in(bytes);
    return ContextMenuInfo::read(in);
}

}  // namespace

TEST(ContextMenuInfo, ItemsRoundTripAndVisitTheirOwnOperation)
{
    ContextMenuInfo menu;
    menu.items.push_back(new ActionContextMenuItemInfo("Reset", true, 3));
    menu.items.push_back(new ToggleContextMenuItemInfo("Learn", false, -4, true));
    menu.items.push_back(new SeparatorContextMenuItemInfo());
    menu.items.push_back(new TitleContextMenuItemInfo("Host"));
    Bytes bytes = bytesOf(menu);
    SmartPtr<ContextMenuInfo> read = readMenu(bytes);
    // Action, toggle, separator and title items each survive a write, a read and a rewrite byte
    // for byte.
    EXPECT_EQ(hex(bytes), hex(bytesOf(*read)));

    // A dynamic_cast to a reference throws std::bad_cast if the second item came back as another
    // kind.
    auto& toggle = dynamic_cast<ToggleContextMenuItemInfo&>(*read->items.at(1));
    EXPECT_EQ("Learn", utf8(toggle.name));
    EXPECT_FALSE(toggle.enabled);
    EXPECT_EQ(-4, toggle.id);
    EXPECT_TRUE(toggle.checked);

    VisitLog log;
    for (const auto& item : read->items)
        item->accept(log);
    // Each item dispatches to its own visit method, in item order.
    EXPECT_EQ("action toggle separator title ", log.calls);
}

TEST(ContextMenuInfo, SeparatorIsJustItsKind)
{
    ContextMenuInfo menu;
    menu.items.push_back(new SeparatorContextMenuItemInfo());
    // A count of 1, then kind 2, and no further bytes.
    EXPECT_EQ("01 00 00 00 02 00 00 00", hex(bytesOf(menu)));
}

TEST(ContextMenuInfo, CountOfZeroOrLessIsAnEmptyMenu)
{
    EXPECT_TRUE(readMenu(int32LE(0))->items.empty());
    Bytes negative = concat({int32LE(-5), int32LE(77)});
    LittleEndianInput in(negative);
    EXPECT_TRUE(ContextMenuInfo::read(in)->items.empty());
    // A negative count reads as an empty menu and takes only its own four bytes, so the trailing
    // 77 stays unread.
    EXPECT_EQ(4u, in.consumed());
}

TEST(ContextMenuInfo, MalformedItemsAreRefused)
{
    auto read = [](const Bytes& bytes) { readMenu(bytes); };
    // After a count of 1, both kind 4 and kind -1 are refused as unknown.
    EXPECT_EQ("Unknown context menu item info kind",
              failureOf(read, concat({int32LE(1), int32LE(4)})));
    EXPECT_EQ("Unknown context menu item info kind",
              failureOf(read, concat({int32LE(1), int32LE(-1)})));
    // An item of kind 0 with a one-byte name "A", followed by a bool byte of 2, which the bool
    // reader refuses.
    EXPECT_EQ("Unexpected value for bool",
              failureOf(read, concat({int32LE(1), int32LE(0), int32LE(1), {'A', 2}, int32LE(0)})));
    // The count promises two items but only one separator kind follows, so the read runs off the
    // end and throws EOSException.
    EXPECT_THROW(readMenu(concat({int32LE(2), int32LE(2)})), base::core::EOSException);
}
