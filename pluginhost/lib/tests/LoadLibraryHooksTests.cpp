// The retry rules of a hooked library load, over a scripted system.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/LoadLibraryHooks.h"
#include "support/StdoutCapture.h"

using base::core::String;
using namespace load_library_hooks;

namespace {

// A system whose loads succeed only for the listed names, and whose search directories matter
// only for names that need one.
class ScriptedSystem : public LibraryLoadSystem
{
public:
    // Records every name tried, in order. A name listed in needsDirectory fails while its
    // directory is not added. Otherwise a name loads, with a non-null handle, only when it is in
    // loadable.
    void* load(const String& name) override
    {
        std::string text = name.toUtf8();
        loads.push_back(text);
        auto needed = needsDirectory.find(text);
        if (needed != needsDirectory.end() && directories.count(needed->second) == 0)
            return nullptr;
        return loadable.count(text) != 0 ? reinterpret_cast<void*>(0x1000) : nullptr;
    }
    // One fixed error text, so the logs below can be matched word for word.
    String lastErrorText() override { return String("The module was not found [126]"); }
    // With pathSet false the variable counts as unset and value is left untouched.
    bool getPathVariable(String& value) override
    {
        if (!pathSet)
            return false;
        value = String(path.c_str());
        return true;
    }
    bool isFile(const String& candidate) override { return files.count(candidate.toUtf8()) != 0; }
    // A refused directory fails with null. Any other is marked current and appended to added, and
    // a heap copy of its text becomes the cookie that removeSearchDirectory frees. So an empty
    // directories set at the end shows that each added directory was removed.
    void* addSearchDirectory(const String& directory) override
    {
        std::string text = directory.toUtf8();
        if (refusedDirectories.count(text) != 0)
            return nullptr;
        directories.insert(text);
        added.push_back(text);
        return new std::string(text);
    }
    void removeSearchDirectory(void* cookie) override
    {
        auto* text = static_cast<std::string*>(cookie);
        directories.erase(*text);
        delete text;
    }

    bool pathSet = true;
    std::string path;
    std::set<std::string> loadable;
    std::map<std::string, std::string> needsDirectory;
    std::set<std::string> files;
    std::set<std::string> refusedDirectories;
    std::set<std::string> directories;
    // loads keeps every attempt, failures included; added keeps only the directories whose add
    // succeeded.
    std::vector<std::string> loads;
    std::vector<std::string> added;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(LoadLibraryHooks, PathSplitsAtSemicolonsKeepingEmptyEntries)
{
    // The trailing semicolon adds no entry, while the doubled one in the middle yields an empty
    // entry. An empty variable yields no entries at all.
    auto entries = splitPathVariable(String("C:\\a;;C:\\b;"));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(String("C:\\a"), entries[0]);
    EXPECT_EQ(String(), entries[1]);
    EXPECT_EQ(String("C:\\b"), entries[2]);
    EXPECT_TRUE(splitPathVariable(String()).empty());
}

TEST(LoadLibraryHooks, SecondDriveSpecificationIsFoundAfterTheStart)
{
    struct Case
    {
        const char* name;
        int32_t drive;
    };
    // As the cases show, a second drive counts only when the separator after its colon matches the
    // one before its letter. In C:\A\D:/B\E:\x.dll the D at index 5 is skipped and the E at index
    // 10 is found. A colon with no letter before it gives -1.
    for (const Case& c : {Case{"C:\\A\\D:\\B\\x.dll", 5}, Case{"C:\\A\\x.dll", -1},
                          Case{"C:/A/D:/B/x.dll", 5}, Case{"C:\\A\\D:/B\\E:\\x.dll", 10},
                          Case{"C:\\A\\D:\\B\\E:/x.dll", 5},
                          Case{"x.dll", -1}, Case{"", -1}, Case{":\\x", -1}}) {
        EXPECT_EQ(c.drive, findSecondDriveSpecification(String(c.name))) << c.name;
    }
}

TEST(LoadLibraryHooks, LoadsThatTheSystemManagesAreNotTouched)
{
    ScriptedSystem system;
    system.loadable = {"x.dll"};
    zelvor_test::StdoutCapture capture;
    // The first load succeeds, so nothing is logged and the system sees exactly one attempt.
    EXPECT_NE(nullptr, loadLibraryOverride(String("x.dll"), true, system));
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(std::vector<std::string>{"x.dll"}, system.loads);
}

TEST(LoadLibraryHooks, RelativeNameIsFoundInTheThirdPathEntry)
{
    ScriptedSystem system;
    system.path = "C:\\one;C:\\two;C:\\three";
    system.files = {"C:\\three\\x.dll"};
    system.loadable = {"C:\\three\\x.dll"};
    zelvor_test::StdoutCapture capture;
    // The bare name fails. Then each path entry joined with the name is checked with isFile; only
    // C:\three\x.dll exists, so it is the single retry.
    EXPECT_NE(nullptr, loadLibraryOverride(String("x.dll"), true, system));
    std::string log = capture.text();
    EXPECT_TRUE(contains(log, "error] Error loading library with name x.dll: The module was not "
                              "found [126]\n"));
    EXPECT_TRUE(contains(log, "info] Trying absolute path to library to load C:\\three\\x.dll..."));
    EXPECT_EQ((std::vector<std::string>{"x.dll", "C:\\three\\x.dll"}), system.loads);
}

TEST(LoadLibraryHooks, WithoutPathARelativeNameFailsAfterTheWarning)
{
    ScriptedSystem system;
    system.pathSet = false;
    zelvor_test::StdoutCapture capture;
    // Without a path there is nothing to search: the warning is logged and no second load is
    // tried.
    EXPECT_EQ(nullptr, loadLibraryOverride(String("x.dll"), true, system));
    EXPECT_TRUE(contains(capture.text(), "warning] Path variable not set in order to search for "
                                         "relative library to load\n"));
    EXPECT_EQ(std::vector<std::string>{"x.dll"}, system.loads);
}

TEST(LoadLibraryHooks, NameOnNoPathEntryIsRetriedWithEveryEntryAsSearchDirectory)
{
    ScriptedSystem system;
    system.path = "C:\\one;C:\\bad;C:\\two";
    system.refusedDirectories = {"C:\\bad"};
    system.loadable = {"x.dll"};
    system.needsDirectory = {{"x.dll", "C:\\two"}};
    zelvor_test::StdoutCapture capture;
    // x.dll is a file under no entry, so each entry in turn is added as a search directory and the
    // load is retried. C:\bad is refused and logged, and the load succeeds once C:\two is among
    // the added directories.
    EXPECT_NE(nullptr, loadLibraryOverride(String("x.dll"), true, system));
    std::string log = capture.text();
    EXPECT_TRUE(contains(log, "error] Library \"x.dll\" to load not found on Path: "
                              "C:\\one;C:\\bad;C:\\two\n"));
    EXPECT_TRUE(contains(log, "error] Could not add dll directory \"C:\\bad\" to library search "
                              "path: "));
    EXPECT_EQ((std::vector<std::string>{"C:\\one", "C:\\two"}), system.added);
    EXPECT_TRUE(system.directories.empty());  // every added directory is removed again
}

TEST(LoadLibraryHooks, AbsolutePathWithASecondDriveIsRetriedFromThatDrive)
{
    ScriptedSystem system;
    system.path = "C:\\one";
    zelvor_test::StdoutCapture capture;
    // The retry's answer is returned even when it fails.
    EXPECT_EQ(nullptr, loadLibraryOverride(String("C:\\A\\D:\\B\\x.dll"), false, system));
    EXPECT_TRUE(contains(capture.text(), "Will instead try loading \"D:\\B\\x.dll\" as this is "
                                         "likely what was intended\n"));
    EXPECT_EQ((std::vector<std::string>{"C:\\A\\D:\\B\\x.dll", "D:\\B\\x.dll"}), system.loads);

    ScriptedSystem single;
    single.path = "C:\\one";
    zelvor_test::StdoutCapture second;
    // With no second drive the same name is tried a second time, and the single path entry is
    // added as a search directory.
    EXPECT_EQ(nullptr, loadLibraryOverride(String("C:\\A\\x.dll"), false, single));
    EXPECT_EQ((std::vector<std::string>{"C:\\A\\x.dll", "C:\\A\\x.dll"}), single.loads);
    EXPECT_EQ(std::vector<std::string>{"C:\\one"}, single.added);
}
