#pragma once

// Helpers of the launcher tests: a private temporary folder per test, environment variables
// set for one test only, capture of the log lines on standard output, and running a program
// with an environment of its own.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvor::launcher::testing {

// A fresh folder under the system's temporary folder, removed with everything in it (links
// are removed, never followed) when the object goes.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return mPath; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return mPath + "/" + relative; }

private:
    std::string mPath;
};

// Sets or removes environment variables for the lifetime of the object, then restores them.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> mSaved;
};

// Redirects descriptor 1 into a file while it lives; text() gives what was written so far.
// The base library writes every log line with one write on descriptor 1.
class StandardOutputCapture
{
public:
    StandardOutputCapture();
    ~StandardOutputCapture();
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

    std::string text() const;

private:
    TemporaryFolder mFolder;
    int mSavedDescriptor;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool contains(const std::string& text, const std::string& part);
// Number of non-overlapping occurrences of part in text.
int countOf(const std::string& text, const std::string& part);

struct ProcessResult
{
    int exitCode = -1;   // 128 + signal number when a signal ended it
    std::string standardOutput;
    std::string standardError;
};

// Runs program (not searched along PATH) with exactly argv (argv[0] included) and exactly
// the given environment, in workingFolder, and waits for it.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& workingFolder);

} // namespace zelvor::launcher::testing
