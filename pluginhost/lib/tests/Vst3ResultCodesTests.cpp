// The three texts of VST 3 result codes and the class id text.

#include <gtest/gtest.h>

#include <string>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "support/StdoutCapture.h"
#include "vst3/Vst3ResultCodes.h"

namespace zelvor_test {
namespace {

using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;

// Writes the code's name through appendResultName and returns it as UTF-8.
std::string nameOf(tresult code)
{
    StringBuilder text;
    appendResultName(code, text);
    return text.toString().toUtf8();
}

TEST(Vst3ResultCodes, EachFormNamesTheCodesByTheirSdkNames)
{
    struct Case
    {
        tresult code;
        const char* name;
    };
    const Case named[] = {{kResultFalse, "kResultFalse"},       {kNotImplemented, "kNotImplemented"},
                          {kNoInterface, "kNoInterface"},       {kInternalError, "kInternalError"},
                          {kNotInitialized, "kNotInitialized"}, {kOutOfMemory, "kOutOfMemory"},
                          {kInvalidArgument, "kInvalidArgument"}};
    // Each named code must appear in parentheses in the check-failure text, with its value written
    // in signed decimal.
    for (const Case& c : named) {
        EXPECT_EQ(nameOf(c.code), c.name);
        const std::string failure = formatCheckFailure(c.code, "\"call\"", "file.cpp", 7).toUtf8();
        EXPECT_NE(failure.find(std::string("(") + c.name + ")"), std::string::npos) << failure;
        // Signed decimal, never hexadecimal.
        EXPECT_NE(failure.find("returned error code: " + std::to_string(c.code) + " "), std::string::npos);
    }
    // Codes without a name, kResultOk among them, are written as "Error code" and the decimal
    // value. In check-failure text they show "(Unknown result!)" instead of a name.
    EXPECT_EQ(nameOf(kResultOk), "Error code 0");
    EXPECT_EQ(nameOf(12345), "Error code 12345");
    EXPECT_EQ(nameOf(-77), "Error code -77");
    EXPECT_NE(formatCheckFailure(kResultOk, "\"x\"", "f", 1).toUtf8().find("(Unknown result!)"), std::string::npos);
    EXPECT_NE(formatCheckFailure(12345, "\"x\"", "f", 1).toUtf8().find("(Unknown result!)"), std::string::npos);
}

TEST(Vst3ResultCodes, ACheckFailureNamesTheCallTheCodeTheFileAndTheLine)
{
    // The exact layout is the label, the code, the name in parentheses, a newline, then the file
    // and line joined by " : ".
    EXPECT_EQ(formatCheckFailure(kResultFalse, "\"Vst3PluginInstance::deactivate()\"", "/src/Vst3.cpp", 42).toUtf8(),
              "\"Vst3PluginInstance::deactivate()\" returned error code: 1 (kResultFalse)\n in /src/Vst3.cpp : 42");
    try {
        // The macro throws an IOException whose text names this source file, and it does nothing
        // for kResultOk.
        VST3_CHECK_RESULT(kResultFalse, "\"label\"");
        FAIL() << "no exception";
    } catch (const base::core::IOException& e) {
        const std::string text = e.getMessage().toUtf8();
        EXPECT_EQ(text.rfind("\"label\" returned error code: 1 (kResultFalse)\n in ", 0), 0u) << text;
        EXPECT_NE(text.find("Vst3ResultCodesTests.cpp : "), std::string::npos) << text;
    }
    EXPECT_NO_THROW(VST3_CHECK_RESULT(kResultOk, "\"label\""));
}

TEST(Vst3ResultCodes, CheckResultLogsOnlyUnexpectedCodesAndPassesThemOn)
{
    StdoutCapture capture;
    // checkResult always returns the code it was given. It logs nothing for kResultOk, logs a
    // named code by its name, and logs other codes as "unknown result".
    EXPECT_EQ(checkResult(kResultOk, String("Here")), kResultOk);
    EXPECT_EQ(checkResult(kNotImplemented, String("Vst3PluginInstance::getPluginSize")), kNotImplemented);
    EXPECT_EQ(checkResult(12345, String("There")), 12345);
    const std::string out = capture.text();
    EXPECT_EQ(out.find("Here"), std::string::npos);
    EXPECT_NE(out.find("Unexpected result in location Vst3PluginInstance::getPluginSize: kNotImplemented"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Unexpected result in location There: unknown result"), std::string::npos) << out;
}

TEST(Vst3ResultCodes, ClassIdTextIsThirtyTwoUpperCaseDigitsAndParsesOnlySuchText)
{
    const FUID id(0x5A454C56, 0x4F525653, 0x54334741, 0x494E0001);
    // The text is the 32 hex digits of the id in upper case.
    EXPECT_EQ(classIdText(id).toUtf8(), "5A454C564F52565354334741494E0001");
    FUID parsed;
    // Parsing also accepts lower-case digits.
    EXPECT_TRUE(parseClassIdText(String("5a454c564f52565354334741494e0001"), parsed));
    EXPECT_TRUE(parsed == id);
    // The empty text, one that is too short, one with 33 digits, one with a non-hex digit and one
    // with a space are all rejected.
    for (const char* bad : {"", "5A45", "5A454C564F52565354334741494E00011", "5A454C564F52565354334741494E000G",
                            "5A454C564F52565354334741494E00 1"}) {
        // The target starts non-zero to show that a rejected text resets it to the default FUID.
        FUID zero(1, 2, 3, 4);
        EXPECT_FALSE(parseClassIdText(String(bad), zero)) << bad;
        EXPECT_TRUE(zero == FUID()) << bad;
    }
}

}  // namespace
}  // namespace zelvor_test
