/*
 * Collects test failures per plug-in and prints the test report. recordTestError finds or appends
 * the failed-list entry for a case's path and id and adds one message to it. printTestReport
 * writes the passed cases, then each non-empty error list through PluginErrors::print, then a
 * count summary.
 */
#include "tools/PluginErrors.h"

#include "base/core/StringBuilder.h"

using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

// Linear search where the first match wins. Entries keep the order in which each path and id first
// appeared, and the report prints them in that order.
PluginErrors& PluginErrors::findOrCreate(std::vector<SmartPtr<PluginErrors>>& list,
                                         const PluginTestCase& testCase)
{
    // The empty text is the null text, so "no id" matches "no id".
    for (const SmartPtr<PluginErrors>& errors : list) {
        if (errors->testCase.path == testCase.path &&
            errors->testCase.pluginId == testCase.pluginId)
            return *errors;
    }
    list.emplace_back(new PluginErrors(testCase));
    return *list.back();
}

void PluginErrors::print(OutputStream& out) const
{
    StringBuilder header;
    header << testCase.path << ":" << testCase.pluginId << ":";
    out.println(header.toString());
    for (const String& message : messages) {
        StringBuilder line;
        line << "        " << message;
        out.println(line.toString());
    }
}

void recordTestError(TestResults& results, const PluginTestCase& testCase, const String& message)
{
    // Messages for the same path and id share one entry, so the summary counts plug-ins, not
    // messages: three errors for one id still give Failed: 1.
    PluginErrors::findOrCreate(results.failed, testCase).messages.push_back(message);
}

void printTestReport(const TestResults& results, OutputStream& out)
{
    out.println("Passed plugins:\n");
    for (const PluginTestCase& passed : results.passed) {
        StringBuilder line;
        line << "    " << passed.path << ":" << passed.pluginId;
        out.println(line.toString());
    }
    // An empty list prints neither its heading nor any line.
    if (!results.failed.empty()) {
        out.println("\n\nFailed plugins:\n");
        for (const SmartPtr<PluginErrors>& errors : results.failed)
            errors->print(out);
    }
    if (!results.misbehaving.empty()) {
        out.println("\n\nMisbehaving plugins:\n");
        for (const SmartPtr<PluginErrors>& errors : results.misbehaving)
            errors->print(out);
    }
    // Each count is the size of its list: passed cases, and distinct path-and-id entries for the
    // two error lists.
    StringBuilder summary;
    summary << "\n\nPassed : " << static_cast<int32_t>(results.passed.size())
            << " Failed: " << static_cast<int32_t>(results.failed.size())
            << " Misbehaving: " << static_cast<int32_t>(results.misbehaving.size());
    out.println(summary.toString());
    out.flush();
}
