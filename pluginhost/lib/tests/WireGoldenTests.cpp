// Exact bytes of messages on a little-endian stream (the pipes' order): sizes and layouts that
// peers rely on, and the readers' handling of fields that are present only sometimes.

#include <gtest/gtest.h>

#include <string>

#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"
#include "support/MessageWire.h"

using base::core::SmartPtr;
using namespace wire_test;

namespace {

class WireGoldenTest : public testing::Test
{
protected:
    void SetUp() override { registerProtocol(); }
};

template <class T>
T& as(const SmartPtr<PluginHostNotification>& n)
{
    return dynamic_cast<T&>(*n);
}

template <class T>
T& as(const SmartPtr<PluginHostRequest>& r)
{
    return dynamic_cast<T&>(*r);
}

}  // namespace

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

TEST_F(WireGoldenTest, NotificationSizes)
{
    struct SizeCase {
        const char* what;
        SmartPtr<PluginHostNotification> notification;
        size_t size;
    };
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
    for (const SizeCase& c : kCases)
        EXPECT_EQ(c.size, notificationBytes(*c.notification).size()) << c.what;
}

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

TEST_F(WireGoldenTest, BusNamesChangedWithOneRenamedOutput)
{
    BusNamesChangedNotification renamed;
    renamed._pluginInstanceId = 1;
    renamed._outputBuses.push_back(new RenamedBus(1, "Side"));
    Bytes bytes = notificationBytes(renamed);
    EXPECT_EQ(28u, bytes.size());
    EXPECT_EQ("15 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 04 00 00 00 53 69 64 65",
              hex(bytes));
}

TEST_F(WireGoldenTest, KeyNamesOfChannelZeroOnly)
{
    DefineKeyNamesNotification names;
    names._hasNames = true;
    names._keyNames[0][60] = "C3";
    Bytes bytes = notificationBytes(names);
    // header, has names, not all channels, 128 Strings: 127 empty ones and "C3".
    ASSERT_EQ(8u + 2 + 127 * 4 + 6, bytes.size());
    EXPECT_EQ("01 00", hex(Bytes(bytes.begin() + 8, bytes.begin() + 10)));
    size_t key60 = 10 + 60 * 4;
    EXPECT_EQ("02 00 00 00 43 33", hex(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(key60),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(key60 + 6))));

    auto message = readNotification(bytes);
    auto& read = as<DefineKeyNamesNotification>(message);
    EXPECT_EQ("C3", utf8(read._keyNames[0][60]));
    EXPECT_TRUE(read._keyNames[0][59].isNull());
    EXPECT_FALSE(read._allChannels);
}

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

TEST_F(WireGoldenTest, ColourComponentsKeepTheirLowEightBits)
{
    // int16 0x01FF arrives for red: the component is 0xFF.
    Bytes bytes = concat({int32LE(19), int32LE(1), int32LE(2), int32LE(3), {0xFF, 0x01, 0, 0, 0, 0}});
    auto message = readRequest(bytes);
    auto& read = as<SetParameterAutomationIndicationRequest>(message);
    EXPECT_EQ(255, read._red);
    EXPECT_EQ(3, read._automationState);
}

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

TEST_F(WireGoldenTest, ProjectLocationCountIsAnInt16)
{
    SetPluginProjectLocationRequest location;
    location._pluginInstanceId = 1;
    location._elements.resize(300);
    location._elements[299].hasColor = false;
    location._elements[299].red = 9;
    Bytes bytes = requestBytes(location);
    EXPECT_EQ("2C 01", hex(Bytes(bytes.begin() + 8, bytes.begin() + 10)));
    // Each element: two empty Strings, int32, int16 kind, bool, four int16 components.
    EXPECT_EQ(10u + 300 * (4 + 4 + 4 + 2 + 1 + 8), bytes.size());
    auto message = readRequest(bytes);
    auto& read = as<SetPluginProjectLocationRequest>(message);
    ASSERT_EQ(300u, read._elements.size());
    EXPECT_EQ(9, read._elements[299].red);
}

TEST_F(WireGoldenTest, EmptyInstanceStateIsSeventeenBytes)
{
    Bytes bytes;
    RecordingOutputStream out(bytes);
    PluginInstanceState().write(out);
    EXPECT_EQ("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", hex(bytes));
}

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
