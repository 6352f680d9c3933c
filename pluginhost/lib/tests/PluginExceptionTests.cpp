/*
 * Checks the plug-in exceptions: each class's error code and message, that a clone rethrows as its
 * own class with its code, and that the subclasses are caught through PluginException. Codes run 0
 * for the base with a free message, 1 for a file that is not a plug-in and 2 for a wrong
 * architecture.
 */
#include <gtest/gtest.h>

#include "plugin/PluginException.h"

namespace {

using base::core::Exception;
using base::core::SmartPtr;
using base::core::String;

TEST(PluginException, CodesAndFixedTexts)
{
    // The base class has code 0 and keeps any message it is given.
    EXPECT_EQ(PluginException("Broken").getErrorCode(), 0);
    EXPECT_EQ(PluginException("Broken").getMessage(), String("Broken"));
    EXPECT_EQ(NotAPluginException().getErrorCode(), 1);
    EXPECT_EQ(NotAPluginException().getMessage(), String("Not a plug-in file"));
    EXPECT_EQ(WrongPluginArchitectureException().getErrorCode(), 2);
    EXPECT_EQ(WrongPluginArchitectureException().getMessage(), String("Wrong architecture"));
}

// A stored clone rethrown later (a failure handed to another thread) must still say what
// failed: the metadata service sends the code to the workstation.
TEST(PluginException, CloneKeepsClassAndCode)
{
    // clone hands back only an Exception pointer. rethrow has to throw the concrete class for the
    // catch by NotAPluginException below to match.
    SmartPtr<Exception> stored(NotAPluginException().clone());
    try {
        stored->rethrow();
        // Reached only if rethrow returns normally instead of throwing.
        FAIL() << "rethrow returned";
    } catch (const NotAPluginException& caught) {
        EXPECT_EQ(caught.getErrorCode(), 1);
        EXPECT_EQ(caught.getMessage(), String("Not a plug-in file"));
    }

    SmartPtr<Exception> wrongArchitecture(WrongPluginArchitectureException().clone());
    // A dynamic_cast to a reference throws std::bad_cast on a wrong class, so this line checks
    // both the class and the code.
    EXPECT_EQ(dynamic_cast<PluginException&>(*wrongArchitecture).getErrorCode(), 2);
}

TEST(PluginException, CaughtThroughItsBase)
{
    try {
        throw WrongPluginArchitectureException();
    } catch (const PluginException& caught) {
        EXPECT_EQ(caught.getErrorCode(), 2);
    }
}

}  // namespace
