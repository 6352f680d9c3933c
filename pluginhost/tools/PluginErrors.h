#pragma once
// PluginErrors: the messages recorded for one plug-in (path and id) in one list of the test
// results (failed or misbehaving), and the report that prints the results.
//
// Ownership: counted; held by its list.
// Threads: see TestResults (PluginTestCase.h).
#include <vector>

#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "tools/PluginTestCase.h"

class PluginErrors : public base::core::Object
{
public:
    explicit PluginErrors(const PluginTestCase& testCase) : testCase(testCase) {}

    // The entry of the list whose path and id equal the case's, or a new one appended.
    static PluginErrors& findOrCreate(std::vector<base::core::SmartPtr<PluginErrors>>& list,
                                      const PluginTestCase& testCase);
    // "<path>:<id>:", then each message indented by 8 spaces, one line each.
    void print(base::core::OutputStream& out) const;

    PluginTestCase testCase;
    std::vector<base::core::String> messages;
};

// Appends the message to the case's entry of the failed list.
void recordTestError(TestResults& results, const PluginTestCase& testCase,
                     const base::core::String& message);

// The report: passed cases, failed and misbehaving entries, the summary line.
void printTestReport(const TestResults& results, base::core::OutputStream& out);
