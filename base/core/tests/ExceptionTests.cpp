/*
 * Tests the exception family: every class must report its message, clone into an object of its own
 * dynamic class, and rethrow so that handlers for its own type catch it. Whether IOException
 * handlers catch it must match its family. A table of FamilyCase entries drives the main test, and
 * each entry carries cloneCaughtAs instantiated for its class. Further tests check reference
 * counts of thrown, copied and cloned objects, the messages that are null or carry a prefix, and
 * what copies and clones keep of extra members.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

#include "base/core/Exception.h"

using namespace base::core;

namespace {

// Throws the clone of e through its virtual rethrow; true when a handler for T caught it.
template <class T>
bool cloneCaughtAs(const Exception& e)
{
    SmartPtr<Exception> clone(e.clone());
    try {
        // The clone is owned by the SmartPtr, so it is released on every path; catch (...) absorbs
        // other types so that the result is false.
        clone->rethrow();
    } catch (const T&) {
        return true;
    } catch (...) {
    }
    return false;
}

struct FamilyCase {
    const char* label;
    std::function<std::unique_ptr<Exception>()> make;
    // Holds cloneCaughtAs<T> for the entry's class, so entries of different types fit in one
    // array.
    std::function<bool(const Exception&)> cloneCaughtAsOwnType;
    const char* message;
    bool isIOException;
};

template <class T>
FamilyCase familyCase(const char* label, std::function<std::unique_ptr<Exception>()> make,
                      const char* message, bool isIOException)
{
    // Binds the type named in the template argument to its check, so the label's class and the
    // caught type come from one place.
    return {label, std::move(make), &cloneCaughtAs<T>, message, isIOException};
}

// Rethrows the object itself rather than a clone; an Exception outside the IOException family
// gives false.
bool caughtAsIOException(const Exception& e)
{
    try {
        e.rethrow();
    } catch (const IOException&) {
        return true;
    } catch (const Exception&) {
    }
    return false;
}

}  // namespace

// unique_ptr owns the originals here only because the table keeps them on the heap; the
// family is built for SmartPtr and for throwing by value.
TEST(ExceptionTest, EveryClassClonesRethrowsAndIsCaughtByItsOwnHandlers)
{
    // Messages come out composed: EOSException gives "End of stream" alone or "End of stream:
    // <reason>", NumberFormatException adds the prefix "Invalid number: ", and
    // ConnectionClosedException gives "". The first six entries are in the IOException family.
    const FamilyCase cases[] = {
        familyCase<IOException>("IOException", [] { return std::make_unique<IOException>(String("disk gone")); },
                                "disk gone", true),
        familyCase<EOSException>("EOSException", [] { return std::make_unique<EOSException>(); },
                                 "End of stream", true),
        familyCase<EOSException>("EOSException with reason",
                                 [] { return std::make_unique<EOSException>(String("Broken pipe")); },
                                 "End of stream: Broken pipe", true),
        familyCase<ConnectionClosedException>(
            "ConnectionClosedException", [] { return std::make_unique<ConnectionClosedException>(); }, "", true),
        familyCase<TextDecodingException>(
            "TextDecodingException",
            [] { return std::make_unique<TextDecodingException>(String("Invalid UTF8 encoding")); },
            "Invalid UTF8 encoding", true),
        familyCase<TextEncodingException>(
            "TextEncodingException",
            [] { return std::make_unique<TextEncodingException>(String("cannot be encoded")); },
            "cannot be encoded", true),
        familyCase<NumberFormatException>(
            "NumberFormatException", [] { return std::make_unique<NumberFormatException>(String("12a")); },
            "Invalid number: 12a", false),
        familyCase<InvalidArgumentException>(
            "InvalidArgumentException",
            [] { return std::make_unique<InvalidArgumentException>(String("bad address")); }, "bad address",
            false),
        familyCase<ProcessException>("ProcessException",
                                     [] { return std::make_unique<ProcessException>(String("no such program")); },
                                     "no such program", false),
        familyCase<InvalidUUIDException>("InvalidUUIDException",
                                         [] { return std::make_unique<InvalidUUIDException>(String("not a uuid")); },
                                         "not a uuid", false),
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<Exception> original = c.make();
        EXPECT_EQ(c.message, original->getMessage().toUtf8());

        SmartPtr<Exception> clone(original->clone());
        // A new clone held by one SmartPtr has a count of 1.
        EXPECT_EQ(1, clone->getRefCount());
        const Exception& originalObject = *original;
        const Exception& cloneObject = *clone;
        // typeid on a reference to a polymorphic object gives its dynamic class, so this checks
        // that the clone keeps the most-derived type.
        EXPECT_EQ(typeid(originalObject), typeid(cloneObject));
        EXPECT_EQ(c.message, clone->getMessage().toUtf8());

        EXPECT_TRUE(c.cloneCaughtAsOwnType(*original));
        EXPECT_EQ(c.isIOException, caughtAsIOException(*clone));
    }
}

TEST(ExceptionTest, ThrownByValueAndCaughtByBaseReference)
{
    try {
        throw EOSException(String("Broken pipe"));
    } catch (const IOException& e) {
        EXPECT_EQ("End of stream: Broken pipe", e.getMessage().toUtf8());
        // An exception thrown by value is held by no SmartPtr, so its count is 0.
        EXPECT_EQ(0, e.getRefCount());
    }
}

TEST(ExceptionTest, CopiesAndClonesShareTheMessage)
{
    const IOException original(String("Could not open file"));
    const IOException copy(original);
    // A plain copy is not reference-counted either, yet it has the same message and a null cause,
    // and so does its clone.
    EXPECT_EQ(0, copy.getRefCount());
    EXPECT_TRUE(copy.getMessage() == original.getMessage());
    EXPECT_TRUE(copy.getCause().isNull());
    SmartPtr<Exception> clone(copy.clone());
    EXPECT_TRUE(clone->getCause().isNull());
    EXPECT_EQ("Could not open file", clone->getMessage().toUtf8());
}

TEST(ExceptionTest, ConnectionClosedMessageIsEmptyInOriginalAndClone)
{
    ConnectionClosedException closed;
    // The message is a null String; toUtf8 of it gives the "" that the table expects.
    EXPECT_TRUE(closed.getMessage().isNull());
    SmartPtr<Exception> clone(closed.clone());
    EXPECT_TRUE(clone->getMessage().isNull());
}

TEST(ExceptionTest, NumberFormatKeepsTheTextAndClonesShareIt)
{
    NumberFormatException failure(String("12a"));
    EXPECT_EQ("12a", failure.getText().toUtf8());
    SmartPtr<Exception> clone(failure.clone());
    // The clone keeps its dynamic class, so the static_cast reaches getText, which still holds the
    // raw "12a".
    EXPECT_EQ("12a", static_cast<NumberFormatException&>(*clone).getText().toUtf8());

    // Braces are needed: with parentheses, NumberFormatException empty(String()) would declare a
    // function.
    NumberFormatException empty{String()};
    // An empty text still gets the prefix, trailing space included, while getText stays null.
    EXPECT_EQ("Invalid number: ", empty.getMessage().toUtf8());
    EXPECT_TRUE(empty.getText().isNull());
}

TEST(ExceptionTest, InvalidUUIDCloneDropsItsOwnReferenceButCopiesKeepIt)
{
    SmartPtr<RefCountable> related(new RefCountable());
    InvalidUUIDException failure(String("not a uuid"), related);
    // 1 from the SmartPtr plus 1 held by the exception gives 2.
    EXPECT_EQ(2, related->getRefCount());
    {
        InvalidUUIDException copy(failure);
        EXPECT_TRUE(copy.getRelated() == related);
        // A copy holds its own reference, giving 3, and going out of scope takes the count back to
        // 2.
        EXPECT_EQ(3, related->getRefCount());
    }
    SmartPtr<Exception> clone(failure.clone());
    // The clone carries the message but no related object, so the count stays 2.
    EXPECT_TRUE(static_cast<InvalidUUIDException&>(*clone).getRelated().isNull());
    EXPECT_EQ(2, related->getRefCount());
    EXPECT_EQ("not a uuid", clone->getMessage().toUtf8());
}
