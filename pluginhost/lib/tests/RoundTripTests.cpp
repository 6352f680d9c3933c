// Every request and notification class, filled with non-default values, written in the pipes'
// little-endian order and read back through its registry; then the same bytes with each bool
// byte set to 2 and cut short at every length. Driven by the classes' own tables, so a class
// added to a table is covered without a new test.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <typeinfo>

#include "base/core/Exception.h"
#include "support/MessageSamples.h"
#include "support/MessageWire.h"

using base::core::SmartPtr;
using namespace wire_test;

namespace {

// One parameter of the round-trip suites: the name used as the test name, a factory for a sample
// filled with non-default values, and a factory for a default object of the same class.
template <class Message>
struct SampleCase {
    const char* name;
    SmartPtr<Message> (*filled)();
    SmartPtr<Message> (*fresh)();
};

// Fills the request with the sample values. The async id 77 is set only on requests that await a
// reply, because only those carry that field (see the header size computed in
// ReadsBackTheSameClassFieldsAndText).
template <class Class>
SmartPtr<PluginHostRequest> filledRequest()
{
    SmartPtr<Class> request(new Class());
    fill(*request);
    if (request->awaitsReply())
        request->_asyncRequestId = 77;
    return request;
}

template <class Class>
SmartPtr<PluginHostRequest> freshRequest()
{
    return SmartPtr<PluginHostRequest>(new Class());
}

template <class Class>
SmartPtr<PluginHostNotification> filledNotification()
{
    SmartPtr<Class> notification(new Class());
    fill(*notification);
    return notification;
}

template <class Class>
SmartPtr<PluginHostNotification> freshNotification()
{
    return SmartPtr<PluginHostNotification>(new Class());
}

// Lets googletest print a case by its class name instead of its raw bytes.
template <class Message>
void PrintTo(const SampleCase<Message>& sample, std::ostream* os)
{
    *os << sample.name;
}

using RequestCase = SampleCase<PluginHostRequest>;
using NotificationCase = SampleCase<PluginHostNotification>;

// Expands the request table into one case per class. The macro ignores the table's other columns.
const RequestCase kRequestCases[] = {
#define REQUEST_CASE(Class, awaits, sentAtOnce, flushed) \
    {#Class, &filledRequest<Class>, &freshRequest<Class>},
    PLUGINHOST_REQUEST_TABLE(REQUEST_CASE)
#undef REQUEST_CASE
};

// One case per notification class in its table.
const NotificationCase kNotificationCases[] = {
#define NOTIFICATION_CASE(Class) {#Class, &filledNotification<Class>, &freshNotification<Class>},
    PLUGINHOST_NOTIFICATION_TABLE(NOTIFICATION_CASE)
#undef NOTIFICATION_CASE
};

std::string messageOf(const base::core::Exception& e)
{
    return e.getMessage().toUtf8();
}

// The lengths at which to cut a message: all of them for short ones, a spread for long ones
// (the key-name notification carries 2048 Strings), always including the last byte.
std::vector<size_t> cutLengths(size_t size)
{
    // Worked example: size 900 gives step 3, so lengths 0, 3, … 897, with 899 appended. Size 600
    // gives step 1, so 0 to 599, with nothing appended.
    std::vector<size_t> lengths;
    size_t step = size <= 600 ? 1 : size / 300;
    for (size_t length = 0; length < size; length += step)
        lengths.push_back(length);
    if (lengths.back() != size - 1)
        lengths.push_back(size - 1);
    return lengths;
}

// Uses the class name as the instantiated test's name.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

class RequestRoundTrip : public testing::TestWithParam<RequestCase>
{
protected:
    void SetUp() override { registerProtocol(); }
};

class NotificationRoundTrip : public testing::TestWithParam<NotificationCase>
{
protected:
    void SetUp() override { registerProtocol(); }
};

}  // namespace

TEST_P(RequestRoundTrip, ReadsBackTheSameClassFieldsAndText)
{
    // The sample must read back through the registry with no bytes left over, as the same class,
    // with the same async id, the same bytes when written again and the same text.
    SmartPtr<PluginHostRequest> original = GetParam().filled();
    Bytes written = requestBytes(*original);

    LittleEndianInput in(written);
    SmartPtr<PluginHostRequest> read = PluginHostRequest::read(nullptr, in);
    EXPECT_TRUE(in.atEnd()) << "read " << in.consumed() << " of " << written.size() << " bytes";
    const PluginHostRequest& originalObject = *original;
    const PluginHostRequest& readObject = *read;
    EXPECT_EQ(typeid(originalObject), typeid(readObject));
    EXPECT_EQ(original->_asyncRequestId, read->_asyncRequestId);
    EXPECT_EQ(hex(written), hex(requestBytes(*read)));
    EXPECT_EQ(utf8(original->toString()), utf8(read->toString()));

    // Beyond the header and the instance id, the sample really differs from a fresh object
    // (unless the class carries nothing more), so the round trip above compared real values.
    SmartPtr<PluginHostRequest> fresh = GetParam().fresh();
    EXPECT_EQ(-1, fresh->_asyncRequestId);
    // Header size: 4 bytes of type id, 4 of async id if the class awaits a reply, and 4 of
    // instance id for instance requests. ShowGUIRequest, for example, gives 4 + 0 + 4 = 8.
    size_t header = 4 + (original->awaitsReply() ? 4u : 0u)
                    + (dynamic_cast<PluginInstanceRequest*>(original.get()) ? 4u : 0u);
    Bytes freshBytes = requestBytes(*fresh);
    // Only classes with bytes past the header are compared. Those must write something other than
    // a fresh object does.
    if (written.size() > header) {
        auto skip = static_cast<std::ptrdiff_t>(header);
        EXPECT_NE(hex(Bytes(freshBytes.begin() + skip, freshBytes.end())),
                  hex(Bytes(written.begin() + skip, written.end())));
    }
}

TEST_P(RequestRoundTrip, BoolByteOfTwoIsRejected)
{
    SmartPtr<PluginHostRequest> original = GetParam().filled();
    std::vector<size_t> boolOffsets;
    // Fills boolOffsets with the offset of every bool byte written, for the loop below to corrupt
    // one at a time.
    Bytes written = requestBytes(*original, &boolOffsets);
    for (size_t offset : boolOffsets) {
        SCOPED_TRACE("bool at byte " + std::to_string(offset));
        Bytes corrupt = written;
        corrupt[offset] = 2;
        try {
            readRequest(corrupt);
            ADD_FAILURE() << "accepted a bool byte of 2";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ("Unexpected value for bool", messageOf(e));
        }
    }
}

TEST_P(RequestRoundTrip, StreamCutShortEndsInEndOfStream)
{
    Bytes written = requestBytes(*GetParam().filled());
    // Every chosen prefix of the sample must fail with EOSException rather than yield a request.
    for (size_t length : cutLengths(written.size())) {
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(written.size()));
        Bytes cut(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(readRequest(cut), base::core::EOSException);
    }
}

INSTANTIATE_TEST_SUITE_P(AllRequests, RequestRoundTrip, testing::ValuesIn(kRequestCases),
                         caseName<RequestCase>);

// The same round trip as for requests, except that the read goes through
// PluginHostNotification::read and the instance id is compared instead of an async id.
TEST_P(NotificationRoundTrip, ReadsBackTheSameClassFieldsAndText)
{
    SmartPtr<PluginHostNotification> original = GetParam().filled();
    Bytes written = notificationBytes(*original);

    LittleEndianInput in(written);
    SmartPtr<PluginHostNotification> read = PluginHostNotification::read(in);
    EXPECT_TRUE(in.atEnd()) << "read " << in.consumed() << " of " << written.size() << " bytes";
    const PluginHostNotification& originalObject = *original;
    const PluginHostNotification& readObject = *read;
    EXPECT_EQ(typeid(originalObject), typeid(readObject));
    EXPECT_EQ(original->_pluginInstanceId, read->_pluginInstanceId);
    EXPECT_EQ(hex(written), hex(notificationBytes(*read)));
    EXPECT_EQ(utf8(original->toString()), utf8(read->toString()));

    SmartPtr<PluginHostNotification> fresh = GetParam().fresh();
    Bytes freshBytes = notificationBytes(*fresh);
    EXPECT_EQ(-1, fresh->_pluginInstanceId);
    // Compares only what follows the first eight bytes, and only when the sample has bytes beyond
    // them.
    if (written.size() > 8) {
        EXPECT_NE(hex(Bytes(freshBytes.begin() + 8, freshBytes.end())),
                  hex(Bytes(written.begin() + 8, written.end())));
    }
}

// Every bool byte of the filled notification, set to 2 in turn, must be refused with the bool
// message.
TEST_P(NotificationRoundTrip, BoolByteOfTwoIsRejected)
{
    std::vector<size_t> boolOffsets;
    Bytes written = notificationBytes(*GetParam().filled(), &boolOffsets);
    for (size_t offset : boolOffsets) {
        SCOPED_TRACE("bool at byte " + std::to_string(offset));
        Bytes corrupt = written;
        corrupt[offset] = 2;
        try {
            readNotification(corrupt);
            ADD_FAILURE() << "accepted a bool byte of 2";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ("Unexpected value for bool", messageOf(e));
        }
    }
}

// Every chosen prefix of the notification must end in EOSException.
TEST_P(NotificationRoundTrip, StreamCutShortEndsInEndOfStream)
{
    Bytes written = notificationBytes(*GetParam().filled());
    for (size_t length : cutLengths(written.size())) {
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(written.size()));
        Bytes cut(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(readNotification(cut), base::core::EOSException);
    }
}

INSTANTIATE_TEST_SUITE_P(AllNotifications, NotificationRoundTrip,
                         testing::ValuesIn(kNotificationCases), caseName<NotificationCase>);
