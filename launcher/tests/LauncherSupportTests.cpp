/*
 * Tests the launcher helpers for argument lists and error reporting: finding the test bot name,
 * joining arguments into one command line, throwing IOExceptions that are also logged, and
 * replacing the error reporter.
 */
#include <gtest/gtest.h>

#include "LauncherTestSupport.h"
#include "base/core/Exception.h"
#include "launcher/LauncherSupport.h"

namespace zelvor::launcher {
namespace {

using base::core::String;

// Builds an ArgumentList of Strings from C strings, keeping their order.
ArgumentList listOf(std::initializer_list<const char*> items)
{
    ArgumentList list;
    for (const char* item : items) {
        list.push_back(String(item));
    }
    return list;
}

TEST(LauncherSupportTest, TestBotNameIsTheValueAfterTheFirstCompleteOption)
{
    struct Case
    {
        std::initializer_list<const char*> arguments;
        const char* expected;
    };
    // The value is the element after the first exact "--test-bot"; if nothing follows it, the name
    // is empty.
    const Case cases[] = {
        {{}, ""},
        {{"--run-tests"}, ""},
        {{"--test-bot"}, ""},                               // last place: no value
        {{"--test-bot", "a", "--test-bot", "b"}, "a"},
        {{"x", "--test-bot", "nightly", "y"}, "nightly"},
        {{"--Test-Bot", "a"}, ""},                          // case-sensitive
        {{"--test-bot", "--test-bot", "c"}, "--test-bot"},  // the following element, whatever it is
    };
    for (const Case& c : cases) {
        const ArgumentList arguments = listOf(c.arguments);
        EXPECT_EQ(getTestBotName(arguments).toUtf8(), c.expected);
        EXPECT_EQ(arguments.size(), c.arguments.size()) << "the list must not change";
    }
}

TEST(LauncherSupportTest, JoinArgumentsQuotesOnlyElementsWithBlanks)
{
    struct Case
    {
        std::initializer_list<const char*> arguments;
        const char* expected;
    };
    // Only spaces cause quoting, not tabs; embedded quotes are not escaped, and an empty element
    // leaves two spaces between its neighbours.
    const Case cases[] = {
        {{}, ""},
        {{"a b", "c"}, "\"a b\" c"},
        {{"a", "", "c"}, "a  c"},
        {{"tab\there"}, "tab\there"},
        {{"say \"hi\" now"}, "\"say \"hi\" now\""},
        {{"-Xmx3g", "-Djava.io.tmpdir=/tmp/my dir"}, "-Xmx3g \"-Djava.io.tmpdir=/tmp/my dir\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinArguments(listOf(c.arguments)).toUtf8(), c.expected);
    }
}

TEST(LauncherSupportTest, ThrownFailuresAreLoggedOnceAsErrors)
{
    testing::StandardOutputCapture output;
    try {
        throwIOException(String("Could not find embedded Java runtime: /x"));
        FAIL() << "no exception";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Could not find embedded Java runtime: /x");
    }
    try {
        // The message is extended with ": " and system error text that contains the code in
        // brackets; the test checks only the prefix and " [2]".
        throwSystemError(String("SetCurrentDirectory failed.\n"), 2);
        FAIL() << "no exception";
    } catch (const base::core::IOException& e) {
        const std::string message = e.getMessage().toUtf8();
        EXPECT_EQ(message.rfind("SetCurrentDirectory failed.\n: ", 0), 0u) << message;
        EXPECT_TRUE(testing::contains(message, " [2]")) << message;
    }
    const std::string log = output.text();
    // Each throw writes its message as exactly one error line before the exception leaves.
    EXPECT_EQ(testing::countOf(log, " error] Could not find embedded Java runtime: /x\n"), 1) << log;
    EXPECT_EQ(testing::countOf(log, " error] SetCurrentDirectory failed.\n: "), 1) << log;
}

TEST(LauncherSupportTest, ErrorReporterCanBeReplacedAndRestored)
{
    std::vector<std::string> shown;
    // Restoring the previous reporter keeps the lambda, which refers to the local shown, from
    // outliving it.
    ErrorReporter previous = setErrorReporter([&shown](const String& message) { shown.push_back(message.toUtf8()); });
    showErrorMessage(String("first"));
    setErrorReporter(previous);
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
}

} // namespace
} // namespace zelvor::launcher
