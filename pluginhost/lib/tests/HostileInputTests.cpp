// Counts read from the wire are untrusted: a negative count is refused (or read as no elements
// where the format says so) and a huge count never reserves memory up front; the read ends in
// the stream's end-of-stream exception once the bytes run out.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/core/Exception.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"
#include "support/AllocationProbe.h"
#include "support/MessageWire.h"

using namespace wire_test;

namespace {

struct CountCase {
    const char* what;
    // The bytes in front of a count, and a reader of one whole message or record.
    Bytes prefix;
    std::function<void(base::core::InputStream&)> read;
    // What a count of -1 gives: an IOException text, or "" when the format reads no elements.
    const char* negativeMessage;
    bool int16Count = false;
};

void readAsNotification(base::core::InputStream& in)
{
    PluginHostNotification::read(in);
}

void readAsRequest(base::core::InputStream& in)
{
    PluginHostRequest::read(nullptr, in);
}

Bytes header(int32_t typeId)
{
    return concat({int32LE(typeId), int32LE(1)});
}

// A PluginParameterInfo up to its value-name count.
Bytes parameterInfoPrefix()
{
    Bytes bytes = concat({int32LE(1), int32LE(1), int32LE(0), int32LE(0), int32LE(0), int32LE(0)});
    bytes.insert(bytes.end(), 6, 0);
    bytes = concat({bytes, int32LE(0), int32LE(0), Bytes(16, 0)});
    return bytes;
}

std::vector<CountCase> countCases()
{
    return {
        {"parameter name records", header(3), readAsNotification,
         "Invalid parameter name record count -1"},
        {"input bus names", header(21), readAsNotification, "Invalid renamed bus count -1"},
        {"remote-control pages", header(23), readAsNotification,
         "Invalid remote controls page count -1"},
        {"remote-control parameter ids",
         concat({header(23), int32LE(1), int32LE(9), int32LE(0), int32LE(0)}), readAsNotification,
         "Invalid remote controls parameter id count -1"},
        {"mini curves", header(41), readAsNotification, "Invalid mini curve count -1"},
        {"mini-curve values", concat({header(41), int32LE(1), int32LE(0)}), readAsNotification,
         "Invalid mini curve value count -1"},
        {"project location elements", header(46), readAsRequest,
         "Invalid project location element count -1", true},
        {"context menu items", header(25), readAsRequest, ""},
        {"snapshot parameters", header(1), readAsNotification, ""},
        {"value names", parameterInfoPrefix(),
         [](base::core::InputStream& in) { PluginParameterInfo info(in); },
         "Invalid value name count -1", true},
        {"buses", {}, [](base::core::InputStream& in) { PluginIOState state(in); },
         "Invalid bus count -1"},
    };
}

std::string failureOf(const CountCase& c, const Bytes& bytes)
{
    LittleEndianInput in(bytes);
    try {
        c.read(in);
    } catch (const base::core::EOSException&) {
        return "(end of stream)";
    } catch (const base::core::IOException& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

class HostileCount : public testing::TestWithParam<CountCase>
{
protected:
    void SetUp() override { registerProtocol(); }

    Bytes withCount(int32_t count) const
    {
        Bytes bytes = GetParam().prefix;
        if (GetParam().int16Count) {
            bytes.push_back(static_cast<uint8_t>(count));
            bytes.push_back(static_cast<uint8_t>(count >> 8));
        } else {
            bytes = concat({bytes, int32LE(count)});
        }
        return bytes;
    }
};

}  // namespace

TEST_P(HostileCount, HugeCountEndsWithTheStreamWithoutReservingMemory)
{
    // The largest count the field holds, followed by a few bytes of a first element only.
    Bytes bytes = withCount(GetParam().int16Count ? 0x7FFF : 0x7FFFFFFF);
    bytes.insert(bytes.end(), 3, 0);
    AllocationProbe probe;
    EXPECT_EQ("(end of stream)", failureOf(GetParam(), bytes));
    EXPECT_LT(probe.largestRequest(), 4096u);
}

TEST_P(HostileCount, NegativeCountIsRefusedOrEmpty)
{
    std::string expected = GetParam().negativeMessage;
    std::string failure = failureOf(GetParam(), withCount(-1));
    if (expected.empty())
        EXPECT_NE("Invalid", failure.substr(0, 7)) << failure;  // read as no elements
    else
        EXPECT_EQ(expected, failure);
}

INSTANTIATE_TEST_SUITE_P(Counts, HostileCount, testing::ValuesIn(countCases()),
                         [](const testing::TestParamInfo<CountCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             }
                             return name;
                         });

TEST(HostileInput, NegativeSnapshotCountsReadNoElements)
{
    registerProtocol();
    // UpdateAllParametersNotification whose snapshot says -1 parameters, -1 indexes, no values,
    // -1 programs, then four flags: a complete, empty snapshot.
    Bytes bytes = concat({header(1), int32LE(-1), int32LE(-1), {0}, int32LE(-1), {0, 0, 0, 1}});
    LittleEndianInput in(bytes);
    auto notification = PluginHostNotification::read(in);
    EXPECT_TRUE(in.atEnd());
    auto& state = *dynamic_cast<UpdateAllParametersNotification&>(*notification)._state;
    EXPECT_TRUE(state.parameterStates.empty());
    EXPECT_TRUE(state.isFromUndoHistory);
}
