// Exact bytes of messages on a little-endian stream (the pipes' order): sizes and layouts that
// peers rely on, and the readers' handling of fields that are present only sometimes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"
#include "support/MessageWire.h"

using base::core::SmartPtr;
using namespace wire_test;

namespace {

// Each test body runs after a fresh call to registerProtocol(), because gtest calls SetUp before
// every test in this fixture.
class WireGoldenTest : public testing::Test
{
protected:
    void SetUp() override { registerProtocol(); }
};

// A dynamic_cast to a reference throws std::bad_cast when the message read back is of another
// class, so a reader that picks the wrong type id fails the test with an exception rather than
// yielding a bad reference.
template <class T>
T& as(const SmartPtr<PluginHostNotification>& n)
{
    return dynamic_cast<T&>(*n);
}

// Same check as the notification overload, for requests.
template <class T>
T& as(const SmartPtr<PluginHostRequest>& r)
{
    return dynamic_cast<T&>(*r);
}

}  // namespace

// The header is a little-endian int32 type id followed by an int32 instance id. For example, 0x0E
// with instance 3 gives "0E 00 00 00 03 00 00 00", and these three classes add nothing after it.
TEST_F(WireGoldenTest, HeaderOnlyNotificationsAreEightBytes)
{
    PluginWindowClosedNotification closed;
    closed._pluginInstanceId = 3;
    EXPECT_EQ("0E 00 00 00 03 00 00 00", hex(notificationBytes(closed)));
    PluginModifiedNotification modified;
    modified._pluginInstanceId = 2;
    EXPECT_EQ("0F 00 00 00 02 00 00 00", hex(notificationBytes(modified)));
    RequestUndoNotification undo;
    undo._pluginInstanceId = 1;
    EXPECT_EQ("23 00 00 00 01 00 00 00", hex(notificationBytes(undo)));
}

// Each size is the 8-byte header plus the fields. 16 = 8 + 4 index + 4 float. 28 = 8 + 4 + 8
// double + 8 time. 12 = 8 + a zero int32 count or the 4-byte length of an empty text. 17 = 8 + 4 +
// 4 + 1. 9 = 8 + one flag byte.
TEST_F(WireGoldenTest, NotificationSizes)
{
    struct SizeCase {
        const char* what;
        SmartPtr<PluginHostNotification> notification;
        size_t size;
    };
    // 276 = 8 header + 4 curve count + 4 curve id + 4 value count + 128 values of 2 bytes each.
    SmartPtr<MiniCurveDisplayDataNotification> curve(new MiniCurveDisplayDataNotification());
    curve->_curves.push_back(MiniCurveDisplayCurve{0, std::vector<uint16_t>(128, 7)});
    const SizeCase kCases[] = {
        {"not-automatable value: index and a 4-byte float",
         new UpdateNotAutomatableParameterValueNotification(1, 0.5f), 16},
        {"parameter update: index, double, time", new UpdateParameterNotification(1, 0.5, 9), 28},
        {"name records, none", new UpdateParametersNameOrDefaultValueNotification(), 12},
        {"window size: two int32 and a bool", new PluginWindowSizedNotification(1, 2, true), 17},
        {"misbehaviour with an empty reason", new PluginMisbehavingNotification(), 12},
        {"key names when none are named", new DefineKeyNamesNotification(), 9},
        {"remote controls, no pages", new DefineRemoteControlsNotification(), 12},
        {"mini curve flag", new HasMiniCurveDisplayNotification(true), 9},
        {"one curve of 128 values", curve, 276},
        {"empty snapshot", new UpdateAllParametersNotification(), 8 + 17},
    };
    // The row's label is streamed into each failure message so a wrong size names its message.
    for (const SizeCase& c : kCases)
        EXPECT_EQ(c.size, notificationBytes(*c.notification).size()) << c.what;
}

// The optional travels as a presence byte, with the int32 only when it is present: 00 for none, 01
// 05 00 00 00 for 5. Reading back restores both the value and the empty state.
TEST_F(WireGoldenTest, HoveredParameterIsAnOptionalInt32)
{
    ParameterHoveredNotification none;
    none._pluginInstanceId = 1;
    EXPECT_EQ("02 00 00 00 01 00 00 00 00", hex(notificationBytes(none)));
    ParameterHoveredNotification five(5);
    five._pluginInstanceId = 1;
    Bytes bytes = notificationBytes(five);
    EXPECT_EQ("02 00 00 00 01 00 00 00 01 05 00 00 00", hex(bytes));
    EXPECT_EQ(5, as<ParameterHoveredNotification>(readNotification(bytes))._parameterIndex);
    EXPECT_FALSE(as<ParameterHoveredNotification>(readNotification(notificationBytes(none)))
                     ._parameterIndex.has_value());
}

// After the header comes an input count of 0, an output count of 1, and then the bus index 1. The
// text follows as an int32 byte length of 4 and its four bytes, with no terminator.
TEST_F(WireGoldenTest, BusNamesChangedWithOneRenamedOutput)
{
    BusNamesChangedNotification renamed;
    renamed._pluginInstanceId = 1;
    renamed._outputBuses.push_back(new RenamedBus(1, "Side"));
    Bytes bytes = notificationBytes(renamed);
    // 28 = 8 header + 4 + 4 counts + 4 index + 4 length + 4 text bytes.
    EXPECT_EQ(28u, bytes.size());
    EXPECT_EQ("15 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 04 00 00 00 53 69 64 65",
              hex(bytes));
}

// With _allChannels false, only channel 0's 128 keys are written. Each empty key is a zero int32
// length of 4 bytes; "C3" takes 4 + 2. That gives 8 + 2 flags + 127 * 4 + 6 = 524 bytes.
TEST_F(WireGoldenTest, KeyNamesOfChannelZeroOnly)
{
    DefineKeyNamesNotification names;
    names._hasNames = true;
    names._keyNames[0][60] = "C3";
    Bytes bytes = notificationBytes(names);
    // header, has names, not all channels, 128 Strings: 127 empty ones and "C3".
    ASSERT_EQ(8u + 2 + 127 * 4 + 6, bytes.size());
    // Bytes 8 and 9 are the has-names flag (01) and the all-channels flag (00), in that order.
    EXPECT_EQ("01 00", hex(Bytes(bytes.begin() + 8, bytes.begin() + 10)));
    // Keys 0 to 59 are all empty and 4 bytes each, so key 60 starts at 10 + 240 = 250.
    size_t key60 = 10 + 60 * 4;
    EXPECT_EQ("02 00 00 00 43 33", hex(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(key60),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(key60 + 6))));

    // The empty keys read back as null texts, as the check on key 59 shows; only key 60 carries a
    // value.
    auto message = readNotification(bytes);
    auto& read = as<DefineKeyNamesNotification>(message);
    EXPECT_EQ("C3", utf8(read._keyNames[0][60]));
    EXPECT_TRUE(read._keyNames[0][59].isNull());
    EXPECT_FALSE(read._allChannels);
}

// With _allChannels set, all 16 channels of 128 keys are written. That is 8 + 2 + 8192 bytes of
// empty lengths, plus 4 for the bytes of "Kick" at channel 9, key 36.
TEST_F(WireGoldenTest, KeyNamesOfAllChannels)
{
    DefineKeyNamesNotification names;
    names._hasNames = true;
    names._allChannels = true;
    names._keyNames[9][36] = "Kick";
    Bytes bytes = notificationBytes(names);
    EXPECT_EQ(8u + 2 + 16 * 128 * 4 + 4, bytes.size());
    EXPECT_EQ("Kick", utf8(as<DefineKeyNamesNotification>(readNotification(bytes))._keyNames[9][36]));
}

// After the 12 bytes of header and curve count come the curve id 1, the value count 2, and then
// each value as two unsigned bytes: 65535 is FF FF and 0x8000 is 00 80. Reading them back equal to
// the originals shows no sign extension.
TEST_F(WireGoldenTest, CurveValuesAreUnsignedSixteenBits)
{
    MiniCurveDisplayDataNotification data;
    data._curves.push_back(MiniCurveDisplayCurve{1, {65535, 0x8000}});
    Bytes bytes = notificationBytes(data);
    EXPECT_EQ("01 00 00 00 02 00 00 00 FF FF 00 80",
              hex(Bytes(bytes.begin() + 12, bytes.end())));
    auto message = readNotification(bytes);
    auto& read = as<MiniCurveDisplayDataNotification>(message);
    EXPECT_EQ((std::vector<uint16_t>{65535, 0x8000}), read._curves.at(0).values);
}

// Offset 13 = 4 type id + 4 instance + 4 param id + 1 isMapped byte. The int16 components then
// follow in the order red (FF 00), blue (00 00), green (80 00), not red, green, blue.
TEST_F(WireGoldenTest, MappingColoursTravelRedBlueGreen)
{
    SetParameterMappingIndicationRequest mapping;
    mapping._pluginInstanceId = 1;
    mapping._paramId = 2;
    mapping._isMapped = true;
    mapping._red = 255;
    mapping._green = 128;
    mapping._blue = 0;
    Bytes bytes = requestBytes(mapping);
    // type id, instance, param id, isMapped, then red, blue, green as int16.
    EXPECT_EQ("FF 00 00 00 80 00", hex(Bytes(bytes.begin() + 13, bytes.begin() + 19)));
}

// The bytes are a hand-built automation indication (type 19): instance 1, param 2, state 3, then
// red as int16 0x01FF, and blue and green as 0. Red reading as 255 shows that only the low eight
// bits of each component are kept.
TEST_F(WireGoldenTest, ColourComponentsKeepTheirLowEightBits)
{
    // int16 0x01FF arrives for red: the component is 0xFF.
    Bytes bytes = concat({int32LE(19), int32LE(1), int32LE(2), int32LE(3), {0xFF, 0x01, 0, 0, 0, 0}});
    auto message = readRequest(bytes);
    auto& read = as<SetParameterAutomationIndicationRequest>(message);
    EXPECT_EQ(255, read._red);
    EXPECT_EQ(3, read._automationState);
}

// With both flags false, the writer leaves out x, y, width and height, so the 11 and 22 set here
// never travel. Size = 4 type + 4 id + 8 handle + 4 empty title + 1 + 1 flags + 8 scaling + 16 for
// the four display int32. On reading, the absent fields take 0 for position and -1 for size.
TEST_F(WireGoldenTest, OpenGuiWithoutPositionOrSizeCarriesNeither)
{
    OpenGUIRequest open;
    open._pluginInstanceId = 1;
    open._x = 11;  // not sent: the flags are false
    open._width = 22;
    open._displayScalingFactor = 2;
    Bytes bytes = requestBytes(open);
    // type id, id, int64 handle, empty title, false, false, double, four int32.
    EXPECT_EQ(4u + 4 + 8 + 4 + 1 + 1 + 8 + 16, bytes.size());
    auto message = readRequest(bytes);
    auto& read = as<OpenGUIRequest>(message);
    EXPECT_EQ(0, read._x);
    EXPECT_EQ(0, read._y);
    EXPECT_EQ(-1, read._width);
    EXPECT_EQ(-1, read._height);
    EXPECT_EQ(2.0, read._displayScalingFactor);
}

// After the header comes the item count 3, then each item as an int32 kind followed by its own
// fields. The title (kind 3) has a text. The separator (kind 2) has nothing more. The toggle (kind
// 1) has its text, then the checked byte, the int32 id 7, and a final byte for the last
// constructor argument, false.
TEST_F(WireGoldenTest, ContextMenuAnswerLayout)
{
    CreatedContextMenuRequest answer;
    answer._pluginInstanceId = 1;
    answer._contextMenuInfo = new ContextMenuInfo();
    answer._contextMenuInfo->items.push_back(new TitleContextMenuItemInfo("T"));
    answer._contextMenuInfo->items.push_back(new SeparatorContextMenuItemInfo());
    answer._contextMenuInfo->items.push_back(new ToggleContextMenuItemInfo("On", true, 7, false));
    EXPECT_EQ("19 00 00 00 01 00 00 00 03 00 00 00 "
              "03 00 00 00 01 00 00 00 54 "
              "02 00 00 00 "
              "01 00 00 00 02 00 00 00 4F 6E 01 07 00 00 00 00",
              hex(requestBytes(answer)));
}

// When no menu info is set, the writer sends a zero item count. The reader still builds a menu
// object, so getContextMenuInfo() is non-null and empty rather than null.
TEST_F(WireGoldenTest, ContextMenuAnswerWithoutMenuIsAnEmptyMenu)
{
    CreatedContextMenuRequest answer;
    answer._pluginInstanceId = 1;
    Bytes bytes = requestBytes(answer);
    EXPECT_EQ("19 00 00 00 01 00 00 00 00 00 00 00", hex(bytes));
    auto message = readRequest(bytes);
    auto& read = as<CreatedContextMenuRequest>(message);
    ASSERT_TRUE(read.getContextMenuInfo());
    EXPECT_TRUE(read.getContextMenuInfo()->items.empty());
}

// The element count is an int16, so 300 = 0x012C appears as 2C 01 at offset 8, right after type id
// and instance.
TEST_F(WireGoldenTest, ProjectLocationCountIsAnInt16)
{
    SetPluginProjectLocationRequest location;
    location._pluginInstanceId = 1;
    // The last element has hasColor false and red 9. The round trip below shows that the four
    // components are still written and read when the colour flag is off.
    location._elements.resize(300);
    location._elements[299].hasColor = false;
    location._elements[299].red = 9;
    // Each element is 4 + 4 for two empty texts, 4 index, 2 kind, 1 flag and 8 for four int16,
    // which is 23 bytes. The total is 10 + 300 * 23 = 6910.
    Bytes bytes = requestBytes(location);
    EXPECT_EQ("2C 01", hex(Bytes(bytes.begin() + 8, bytes.begin() + 10)));
    // Each element: two empty Strings, int32, int16 kind, bool, four int16 components.
    EXPECT_EQ(10u + 300 * (4 + 4 + 4 + 2 + 1 + 8), bytes.size());
    auto message = readRequest(bytes);
    auto& read = as<SetPluginProjectLocationRequest>(message);
    ASSERT_EQ(300u, read._elements.size());
    EXPECT_EQ(9, read._elements[299].red);
}

// Seventeen bytes = int32 parameter count, int32 index count, one presence byte for the
// not-automatable values, int32 program count, and four flag bytes, all zero when the state is
// default.
TEST_F(WireGoldenTest, EmptyInstanceStateIsSeventeenBytes)
{
    Bytes bytes;
    RecordingOutputStream out(bytes);
    PluginInstanceState().write(out);
    EXPECT_EQ("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", hex(bytes));
}

// The values block adds an int32 count and, per value, an int32 index and a 4-byte float: 17 + 4 +
// 8. Reading back equal to 0.1f but not equal to the double 0.1 shows that the value was narrowed
// to float on the wire.
TEST_F(WireGoldenTest, NotAutomatableValuesTravelAsFloats)
{
    PluginInstanceState state;
    state.notAutomatableParameterValues = new NotAutomatableParameterValues();
    state.notAutomatableParameterValues->values.push_back({4, 0.1f});
    Bytes bytes;
    RecordingOutputStream out(bytes);
    state.write(out);
    ASSERT_EQ(17u + 4 + 8, bytes.size());
    LittleEndianInput in(bytes);
    PluginInstanceState read(in);
    ASSERT_TRUE(read.notAutomatableParameterValues);
    EXPECT_EQ(0.1f, read.notAutomatableParameterValues->values.at(0).normalizedValue);
    EXPECT_NE(0.1, static_cast<double>(read.notAutomatableParameterValues->values.at(0).normalizedValue));
}

// The counts -1, -5 and -1 read as no elements and consume no element bytes. The reader therefore
// ends exactly at the end of the 17 bytes. The flag bytes 1, 0, 1, 0 set supportsMpe and
// isMpeEnabled and leave isFromUndoHistory clear.
TEST_F(WireGoldenTest, InstanceStateReadsNegativeCountsAsNoElements)
{
    // -1 parameters, -5 indexes, no values, -1 programs, then the four flags.
    Bytes bytes = concat({int32LE(-1), int32LE(-5), {0}, int32LE(-1), {1, 0, 1, 0}});
    LittleEndianInput in(bytes);
    PluginInstanceState read(in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_TRUE(read.parameterStates.empty());
    EXPECT_TRUE(read.supportsMpe);
    EXPECT_TRUE(read.isMpeEnabled);
    EXPECT_FALSE(read.isFromUndoHistory);
}

// Type id 1, then the async id and the instance id (both 1 here), then the API as a single byte at
// offset 12. 200 (C8) reads back as 200, so the byte is unsigned. The audio thread index comes
// back as -1, and the unset preset name comes back as a null text.
TEST_F(WireGoldenTest, CreateRequestCarriesTheApiAsOneUnsignedByte)
{
    CreatePluginInstanceRequest create;
    create._pluginInstanceId = 1;
    create._asyncRequestId = 1;
    create._pluginApi = 200;  // no check while reading: creation refuses it later
    Bytes bytes = requestBytes(create);
    EXPECT_EQ("01 00 00 00 01 00 00 00 01 00 00 00 C8", hex(Bytes(bytes.begin(), bytes.begin() + 13)));
    auto message = readRequest(bytes);
    auto& read = as<CreatePluginInstanceRequest>(message);
    EXPECT_EQ(200, read._pluginApi);
    EXPECT_EQ(-1, read._audioThreadIndex);
    EXPECT_TRUE(read._presetName.isNull());
}

// Every multi-field layout byte for byte, worked out from the field tables rather than from the
// writers: a round trip cannot see two fields written and read in the same wrong order. Each
// row is also read back from the golden bytes and written again, so the reader is held to the
// same layout as the writer.
namespace {

// The write member builds the bytes from the fields. The expected member is the golden hex text,
// or null for the two snapshot rows, whose text expectedOf supplies.
struct LayoutCase {
    const char* what;
    std::function<Bytes()> write;
    // Reads the golden bytes, checks that exactly all of them were taken, writes the result.
    std::function<Bytes(const Bytes&)> rewrite;
    const char* expected;
};

// The host argument of read is passed as null here. The atEnd check fails the row when the reader
// takes more or fewer bytes than the golden text holds, and it reports how many bytes were
// consumed. The re-written bytes are then compared with the golden text by the caller.
Bytes rewriteRequest(const Bytes& bytes)
{
    LittleEndianInput in(bytes);
    SmartPtr<PluginHostRequest> read = PluginHostRequest::read(nullptr, in);
    EXPECT_TRUE(in.atEnd()) << "read " << in.consumed() << " of " << bytes.size();
    return requestBytes(*read);
}

// Same as rewriteRequest, but for notifications.
Bytes rewriteNotification(const Bytes& bytes)
{
    LittleEndianInput in(bytes);
    SmartPtr<PluginHostNotification> read = PluginHostNotification::read(in);
    EXPECT_TRUE(in.atEnd()) << "read " << in.consumed() << " of " << bytes.size();
    return notificationBytes(*read);
}

// Records are written bare: there is no type id or instance header, unlike requests and
// notifications.
template <class Record>
Bytes recordBytes(const Record& record)
{
    Bytes bytes;
    RecordingOutputStream out(bytes);
    record.write(out);
    return bytes;
}

// The record is built straight from the stream through its reading constructor. The same
// exact-consumption check applies before it is written again.
template <class Record>
Bytes rewriteRecord(const Bytes& bytes)
{
    LittleEndianInput in(bytes);
    Record read(in);
    EXPECT_TRUE(in.atEnd()) << "read " << in.consumed() << " of " << bytes.size();
    return recordBytes(read);
}

// Every request gets async id 9 before the row's fill runs. The golden text therefore shows "09 00
// 00 00" exactly where a request carries an async id, and no such bytes where it has none. The
// fill is a generic lambda copied into the write closure.
template <class Class, class Fill>
LayoutCase requestRow(const char* what, Fill fill, const char* expected)
{
    return {what,
            [fill]() {
                SmartPtr<Class> request(new Class());
                request->_asyncRequestId = 9;
                fill(*request);
                return requestBytes(*request);
            },
            rewriteRequest, expected};
}

// The instance id 1 is set once when the row is built. The closure holds the same notification
// object, so each call to write re-serialises identical fields.
template <class Class>
LayoutCase notificationRow(const char* what, SmartPtr<Class> notification, const char* expected)
{
    notification->_pluginInstanceId = 1;
    return {what, [notification]() { return notificationBytes(*notification); },
            rewriteNotification, expected};
}

// The record type is fixed by the template argument, so rewriteRecord<Record> reads the golden
// bytes back as that same type.
template <class Record>
LayoutCase recordRow(const char* what, SmartPtr<Record> record, const char* expected)
{
    return {what, [record]() { return recordBytes(*record); }, rewriteRecord<Record>, expected};
}

// A description with every text empty, every flag false and every number 0 except the ids:
// 56 bytes.
std::string plainInfo()
{
    // The ids are both 1, from PluginParameterInfo(nullptr, 1, 1). The 48 zero bytes are 16 for
    // four empty texts, 6 flags, int32 min and max, two doubles, and the int16 name count: 8 + 48
    // = 56.
    std::string text = "01 00 00 00 01 00 00 00";
    for (int i = 0; i < 48; ++i)
        text += " 00";
    return text;
}

std::vector<LayoutCase> layoutCases()
{
    // The info row shows the ids written as 9 then 5, the reverse of the constructor order. Min -1
    // and max 2 travel as int32, while default 0.5 and origin -1 travel as doubles.
    SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(nullptr, 5, 9));
    info->name = "n";
    info->shortName = "s";
    info->category = "c";
    info->units = "u";
    info->setReadOnly(true);
    info->setPolyphonicModulatable(true);
    info->setToggle(true);
    info->minValue = -1;
    info->maxValue = 2;
    info->defaultValue = 0.5;
    info->originValue = -1;
    info->valueNames = {"A"};

    SmartPtr<PluginIOState> layout(new PluginIOState());
    layout->inputBuses.push_back(new PluginAudioBus("i", 0, 2, true));
    layout->outputBuses.push_back(new PluginAudioBus("o", 2, 1, false));
    layout->hasNoteInput = true;
    layout->realtime = true;
    layout->latency = 64;

    // The snapshot holds one parameter with value 0.25, text "t" and a plain description, the undo
    // index 3, one not-automatable value (4, 0.5f) and one program "p". Its flag bytes come out as
    // 01 00 00 01 for supportsMpe and isFromUndoHistory.
    SmartPtr<PluginInstanceState> state(new PluginInstanceState());
    state->parameterStates.push_back(
        new PluginParameterState(0.25, "t", new PluginParameterInfo(nullptr, 1, 1)));
    state->undoRedoParameterIndexes = {3};
    state->notAutomatableParameterValues = new NotAutomatableParameterValues();
    state->notAutomatableParameterValues->values.push_back({4, 0.5f});
    state->programs.push_back(new Program("p"));
    state->supportsMpe = true;
    state->isFromUndoHistory = true;

    // Golden: count 1, index 2, the texts "n" and "s", then the default 0.5 as a double.
    SmartPtr<UpdateParametersNameOrDefaultValueNotification> names(
        new UpdateParametersNameOrDefaultValueNotification());
    names->_parameters.push_back({2, "n", "s", 0.5});
    // Golden: count 1, page id 7, name "p", section "s", then an int32 count of 2 and the ids 8
    // and 9.
    SmartPtr<DefineRemoteControlsNotification> controls(new DefineRemoteControlsNotification());
    controls->_pages.push_back({7, "p", "s", {8, 9}});

    return {
        requestRow<CreatePluginInstanceRequest>(
            "create: id, api byte, location, plug-in id, preset, history, state id, flag, rate, "
            "block, realtime, context type, name, detail, audio index",
            [](auto& r) {
                // In the golden text, async id 9 comes before instance id 2, and the API byte 02
                // directly follows the instance.
                r._pluginInstanceId = 2;
                r._pluginApi = 2;
                r._pluginLocation = "L";
                r._pluginId = "I";
                r._presetName = "P";
                r._undoHistoryFilePath = "H";
                r._undoStateId = 3;
                r._isUndoStateMoreRecentThanSavedState = true;
                // The sample rate travels as int32, so 48000 = 0xBB80 appears as 80 BB 00 00.
                // Block size 512 appears as 00 02 00 00, and the realtime flag as 00.
                r._sampleRate = 48000;
                r._blockSize = 512;
                r._realtime = false;
                r._contextType = 4;
                r._contextName = "N";
                r._contextDetail = "D";
            },
            "01 00 00 00 09 00 00 00 02 00 00 00 02 01 00 00 00 4C 01 00 00 00 49 01 00 00 00 50 "
            "01 00 00 00 48 03 00 00 00 01 80 BB 00 00 00 02 00 00 00 04 00 00 00 01 00 00 00 4E "
            "01 00 00 00 44 FF FF FF FF"),
        requestRow<OpenGUIRequest>(
            "open with position and size known",
            [](auto& r) {
                r._pluginInstanceId = 1;
                // The int64 handle is written low byte first, giving 08 07 06 05 04 03 02 01.
                r._parentWindowHandle = 0x0102030405060708;
                r._windowTitle = "T";
                // Each known-flag byte stands just before the pair it guards: 01 precedes x 10 and
                // y 20, and the next 01 precedes width 300 (2C 01) and height 200 (C8).
                r._isWindowPositionKnown = true;
                r._x = 10;
                r._y = 20;
                r._isWindowSizeKnown = true;
                r._width = 300;
                r._height = 200;
                // 1.5 as a little-endian double ends in F8 3F. The four display int32 follow, from
                // -1 (FF FF FF FF) to 1080 (38 04).
                r._displayScalingFactor = 1.5;
                r._displayX = -1;
                r._displayY = 2;
                r._displayWidth = 1920;
                r._displayHeight = 1080;
            },
            "02 00 00 00 01 00 00 00 08 07 06 05 04 03 02 01 01 00 00 00 54 01 0A 00 00 00 14 00 "
            "00 00 01 2C 01 00 00 C8 00 00 00 00 00 00 00 00 00 F8 3F FF FF FF FF 02 00 00 00 80 "
            "07 00 00 38 04 00 00"),
        requestRow<UpdateHardwareChannelMappingRequest>(
            "hardware mapping: left, right",
            [](auto& r) {
                r._pluginInstanceId = 1;
                r._inputLeft = 3;
                r._inputRight = 4;
            },
            "0C 00 00 00 01 00 00 00 03 00 00 00 04 00 00 00"),
        requestRow<SetRealtimeRequest>("host realtime: async id and one bool, no instance",
                                       [](auto& r) { r._isRealtime = true; },
                                       "0D 00 00 00 09 00 00 00 01"),
        requestRow<SetParameterMappingIndicationRequest>(
            "mapping indication: colour red, blue, green, then label and description",
            [](auto& r) {
                // After the isMapped byte, the int16 colours appear as 11 00, 33 00, 22 00, which
                // is red, blue, green. The label and description texts follow.
                r._pluginInstanceId = 1;
                r._paramId = 2;
                r._isMapped = true;
                r._red = 0x11;
                r._green = 0x22;
                r._blue = 0x33;
                r._label = "a";
                r._description = "b";
            },
            "12 00 00 00 01 00 00 00 02 00 00 00 01 11 00 33 00 22 00 01 00 00 00 61 01 00 00 00 "
            "62"),
        requestRow<SetParameterAutomationIndicationRequest>(
            "automation indication: state, then red, blue, green",
            [](auto& r) {
                // The automation state is an int32 ahead of the colours, which use the same red,
                // blue, green order as the mapping indication.
                r._pluginInstanceId = 1;
                r._paramId = 2;
                r._automationState = 3;
                r._red = 0x11;
                r._green = 0x22;
                r._blue = 0x33;
            },
            "13 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 11 00 33 00 22 00"),
        requestRow<ComputeParameterTextFromNormalizedValueRequest>(
            "text from value: async id before the instance",
            [](auto& r) {
                // For this class, async id 9 comes before the instance id. The value -1.0 is the
                // double ending in F0 BF.
                r._pluginInstanceId = 1;
                r._paramId = 2;
                r._normalizedValue = -1;
            },
            "17 00 00 00 09 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 F0 BF"),
        requestRow<SetAudioInputBusActiveStateRequest>(
            "input bus: index, then state",
            [](auto& r) {
                r._pluginInstanceId = 1;
                r._audioInputBusIndex = 2;
                r._activeState = true;
            },
            "1A 00 00 00 01 00 00 00 02 00 00 00 01"),
        requestRow<InvokeDebugActionPluginRequest>(
            "debug action name",
            [](auto& r) {
                r._pluginInstanceId = 1;
                r._debugActionName = "x";
            },
            "1E 00 00 00 01 00 00 00 01 00 00 00 78"),
        requestRow<SetIsComputerKeyboardNoteInputEnabledRequest>(
            "keyboard note input: one bool, no instance", [](auto& r) { r._isEnabled = true; },
            "24 00 00 00 01"),
        requestRow<RestorePluginUndoStateRequest>(
            "undo restore: async id, instance, state id",
            [](auto& r) {
                // Async id, instance and state id are three int32 in that order, after the type id
                // 0x25.
                r._pluginInstanceId = 1;
                r._value = 7;
            },
            "25 00 00 00 09 00 00 00 01 00 00 00 07 00 00 00"),
        requestRow<ParameterAdjustedFromApplicationRequest>(
            "adjusted: new value before old value",
            [](auto& r) {
                // 1.0 (ending F0 3F) is written before 0.5 (ending E0 3F).
                r._pluginInstanceId = 1;
                r._paramId = 2;
                r._newValue = 1;
                r._oldValue = 0.5;
            },
            "2B 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 E0 3F"),
        requestRow<SetPluginProjectLocationRequest>(
            "project location: int16 count; id, name, index, int16 kind, colour flag, alpha, red, "
            "green, blue",
            [](auto& r) {
                // After the int16 count 01 00 come "a", "b", the int32 index 2, the int16 kind 03
                // 00 and the colour flag 01. Then alpha, red, green and blue follow as int16 04
                // 00, 05 00, 06 00, 07 00.
                r._pluginInstanceId = 1;
                ProjectLocationElement element;
                element.id = "a";
                element.name = "b";
                element.index = 2;
                element.kind = 3;
                element.hasColor = true;
                element.alpha = 4;
                element.red = 5;
                element.green = 6;
                element.blue = 7;
                r._elements.push_back(element);
            },
            "2E 00 00 00 01 00 00 00 01 00 01 00 00 00 61 01 00 00 00 62 02 00 00 00 03 00 01 04 "
            "00 05 00 06 00 07 00"),
        requestRow<MiniCurveDisplayIsObservedRequest>(
            "bool family: instance, then the value byte",
            [](auto& r) {
                // These classes write only the instance id and one value byte after the type id.
                r._pluginInstanceId = 1;
                r._value = true;
            },
            "30 00 00 00 01 00 00 00 01"),

        notificationRow("snapshot: value, text, description; indexes; values; programs; flags",
                        SmartPtr<UpdateAllParametersNotification>(
                            new UpdateAllParametersNotification(state)),
                        nullptr),
        notificationRow("name record: index, name, short name, default",
                        names,
                        "03 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 01 00 00 00 6E 01 00 00 "
                        "00 73 00 00 00 00 00 00 E0 3F"),
        notificationRow("parameter update: index, value, time",
                        SmartPtr<UpdateParameterNotification>(
                            new UpdateParameterNotification(2, 1, 0x0102)),
                        "04 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 F0 3F 02 01 00 00 "
                        "00 00 00 00"),
        notificationRow("edit gesture: index, begin flag, time",
                        SmartPtr<BeginOrEndEditParameterNotification>(
                            new BeginOrEndEditParameterNotification(2, true, 3)),
                        "05 00 00 00 01 00 00 00 02 00 00 00 01 03 00 00 00 00 00 00 00"),
        notificationRow("clear references: modulations before automations",
                        SmartPtr<ClearParameterReferencesNotification>(
                            new ClearParameterReferencesNotification(2, false, true)),
                        "06 00 00 00 01 00 00 00 02 00 00 00 00 01"),
        notificationRow("show menu: index, x, y",
                        SmartPtr<ShowParameterContextMenuNotification>(
                            new ShowParameterContextMenuNotification(2, 3, 4)),
                        "08 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"),
        notificationRow("menu action: index, action id",
                        SmartPtr<InvokeParameterMenuItemActionNotification>(
                            new InvokeParameterMenuItemActionNotification(2, 3)),
                        "09 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00"),
        notificationRow("not-automatable value: index, float",
                        SmartPtr<UpdateNotAutomatableParameterValueNotification>(
                            new UpdateNotAutomatableParameterValueNotification(2, 0.5f)),
                        "0A 00 00 00 01 00 00 00 02 00 00 00 00 00 00 3F"),
        notificationRow("window moved: x, y",
                        SmartPtr<PluginWindowMovedNotification>(
                            new PluginWindowMovedNotification(-1, 2)),
                        "0B 00 00 00 01 00 00 00 FF FF FF FF 02 00 00 00"),
        notificationRow("window sized: width, height, by user",
                        SmartPtr<PluginWindowSizedNotification>(
                            new PluginWindowSizedNotification(3, 4, true)),
                        "0C 00 00 00 01 00 00 00 03 00 00 00 04 00 00 00 01"),
        notificationRow("restart: skip fades",
                        SmartPtr<RequestRestartProcessingNotification>(
                            new RequestRestartProcessingNotification(true)),
                        "10 00 00 00 01 00 00 00 01"),
        notificationRow("channel access flags",
                        SmartPtr<SetChannelAccessFlagsNotification>(
                            new SetChannelAccessFlagsNotification(5)),
                        "12 00 00 00 01 00 00 00 05 00 00 00"),
        notificationRow("misbehaviour reason",
                        SmartPtr<PluginMisbehavingNotification>(
                            new PluginMisbehavingNotification("x")),
                        "13 00 00 00 01 00 00 00 01 00 00 00 78"),
        notificationRow("remote controls page: id, name, section, ids", controls,
                        "17 00 00 00 01 00 00 00 01 00 00 00 07 00 00 00 01 00 00 00 70 01 00 00 "
                        "00 73 02 00 00 00 08 00 00 00 09 00 00 00"),
        notificationRow("suggested page",
                        SmartPtr<SuggestRemoteControlsPageNotification>(
                            new SuggestRemoteControlsPageNotification(7)),
                        "18 00 00 00 01 00 00 00 07 00 00 00"),
        notificationRow("transport action",
                        SmartPtr<TransportActionRequest>(new TransportActionRequest(6)),
                        "19 00 00 00 01 00 00 00 06 00 00 00"),
        notificationRow("caps lock",
                        SmartPtr<CapsLockStateChangedNotification>(
                            new CapsLockStateChangedNotification(true)),
                        "1B 00 00 00 01 00 00 00 01"),
        notificationRow("voice info: count, capacity, overlapping notes",
                        SmartPtr<PluginVoiceInfoNotification>(
                            new PluginVoiceInfoNotification(4, 8, true)),
                        "1C 00 00 00 01 00 00 00 04 00 00 00 08 00 00 00 01"),
        notificationRow("host parameter update: id, value, time",
                        SmartPtr<UpdateHostParameterNotification>(
                            new UpdateHostParameterNotification(2, 0.5, 3)),
                        "1D 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 E0 3F 03 00 00 00 "
                        "00 00 00 00"),
        notificationRow("host parameter gesture: id, begin flag, time",
                        SmartPtr<BeginOrEndEditHostParameterNotification>(
                            new BeginOrEndEditHostParameterNotification(2, false, 3)),
                        "1E 00 00 00 01 00 00 00 02 00 00 00 00 03 00 00 00 00 00 00 00"),
        notificationRow("undoable change: name, change id, from id",
                        SmartPtr<PluginMadeUndoableChangeNotification>(
                            new PluginMadeUndoableChangeNotification("c", 2, 1)),
                        "21 00 00 00 01 00 00 00 01 00 00 00 63 02 00 00 00 01 00 00 00"),
        notificationRow("value from the plug-in's undo: index, value",
                        SmartPtr<UpdateParameterValueDueToUndoOrRedoNotification>(
                            new UpdateParameterValueDueToUndoOrRedoNotification(2, 0.5)),
                        "22 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00 00 E0 3F"),
        notificationRow("wants undo context",
                        SmartPtr<SetWantsUndoContextUpdatesNotification>(
                            new SetWantsUndoContextUpdatesNotification(true)),
                        "25 00 00 00 01 00 00 00 01"),
        notificationRow("gain metering",
                        SmartPtr<HasGainAdjustmentMeteringNotification>(
                            new HasGainAdjustmentMeteringNotification(true)),
                        "26 00 00 00 01 00 00 00 01"),
        notificationRow("dynamic curve",
                        SmartPtr<MiniCurveDisplayIsDynamicNotification>(
                            new MiniCurveDisplayIsDynamicNotification(true)),
                        "28 00 00 00 01 00 00 00 01"),
        notificationRow("wants project location",
                        SmartPtr<SetWantsPluginProjectLocationNotification>(
                            new SetWantsPluginProjectLocationNotification(true)),
                        "2A 00 00 00 01 00 00 00 01"),

        recordRow("parameter description: ids, four texts, six flags from read-only to stepped, "
                  "range, default, origin, int16 name count",
                  info,
                  "09 00 00 00 05 00 00 00 01 00 00 00 6E 01 00 00 00 73 01 00 00 00 63 01 00 00 "
                  "00 75 01 00 00 01 01 00 FF FF FF FF 02 00 00 00 00 00 00 00 00 00 E0 3F 00 00 "
                  "00 00 00 00 F0 BF 01 00 01 00 00 00 41"),
        recordRow("audio layout: buses in, buses out, note in, note out, requires realtime, "
                  "realtime, latency",
                  layout,
                  "01 00 00 00 01 01 00 00 00 69 02 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 "
                  "00 01 00 00 00 6F 01 00 00 00 02 00 00 00 01 00 00 01 40 00 00 00"),
        recordRow("snapshot record", state, nullptr),
    };
}

// Each pair of hex digits is read every three characters, skipping the separating space. A lone
// trailing character is ignored, because the loop needs i + 1 within the text.
Bytes fromHex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The two rows left with a null text are the one snapshot, inside its notification and alone.
std::string expectedOf(const LayoutCase& c)
{
    // Layout: count 1, the double 0.25 ending D0 3F, text "t", the 56-byte description, index
    // count 1 with index 3, the presence byte 01, count 1 with index 4 and float 0.5 (00 00 00
    // 3F), program count 1 with "p", and the four flags.
    static const std::string kState =
        std::string("01 00 00 00 00 00 00 00 00 00 D0 3F 01 00 00 00 74 ") + plainInfo()
        + " 01 00 00 00 03 00 00 00 01 01 00 00 00 04 00 00 00 00 00 00 3F "
          "01 00 00 00 01 00 00 00 70 01 00 00 01";
    if (c.expected != nullptr)
        return c.expected;
    // The record row is the bare state, with no message header.
    if (std::string(c.what) == "snapshot record")
        return kState;
    // The notification row gets the 8-byte header, type id 1 and instance 1, ahead of the same
    // state bytes.
    return "01 00 00 00 01 00 00 00 " + kState;
}

}  // namespace

TEST_F(WireGoldenTest, EveryFieldStandsWhereTheLayoutPutsIt)
{
    // layoutCases() is called once for the loop and builds fresh objects for every row.
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.what);
        std::string expected = expectedOf(c);
        // The writer must give the golden text exactly, so a field in the wrong position or of the
        // wrong width changes the hex.
        EXPECT_EQ(expected, hex(c.write()));
        // Parsing the golden text and writing it again must also give the same text. The
        // exact-consumption check runs inside rewrite, so a reader that mirrors a writer's wrong
        // order still fails here.
        EXPECT_EQ(expected, hex(c.rewrite(fromHex(expected))));
    }
}
