// FileReplacement: the target changes only on commit, and no temporary file outlives the
// replacement, whatever step fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/tests/support/FifoReaderProbe.h"
#include "base/core/tests/support/TemporaryFolder.h"
#include "plugin/FileReplacement.h"

using base::core::String;
using zelvor_test::TemporaryFolder;

namespace {

std::vector<std::string> entries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

TEST(FileReplacement, TargetChangesOnlyOnCommit)
{
    TemporaryFolder folder;
    const std::string target = folder / "Bank.clap-preset";
    TemporaryFolder::writeFile(target, "old");
    {
        FileReplacement replacement{String(target.c_str())};
        const std::string temporary = replacement.getTemporaryPath().toUtf8();
        EXPECT_EQ(temporary.rfind(target + ".", 0), 0u) << "beside the target: " << temporary;
        TemporaryFolder::writeFile(temporary, "new");
        EXPECT_EQ(TemporaryFolder::readFile(target), "old");
        replacement.commit();
    }
    EXPECT_EQ(TemporaryFolder::readFile(target), "new");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"Bank.clap-preset"});

    // The replaced file's permissions carry over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        FileReplacement replacement{String(target.c_str())};
        replacement.commit();
    }
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Dropped without commit: the target stays, the temporary file goes.
    {
        FileReplacement replacement{String(target.c_str())};
        TemporaryFolder::writeFile(replacement.getTemporaryPath().toUtf8(), "half");
    }
    EXPECT_EQ(TemporaryFolder::readFile(target), "");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"Bank.clap-preset"});

    // Two replacements of one target at once get their own temporary files.
    FileReplacement first{String(target.c_str())};
    FileReplacement second{String(target.c_str())};
    EXPECT_NE(first.getTemporaryPath(), second.getTemporaryPath());
}

TEST(FileReplacement, LinkedTargetStaysALinkToTheReplacedFile)
{
    TemporaryFolder folder;
    ::mkdir((folder / "bank").c_str(), 0700);
    const std::string real = folder / "bank/Real.clap-preset";
    const std::string link = folder / "Link.clap-preset";
    TemporaryFolder::writeFile(real, "old");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    {
        FileReplacement replacement{String(link.c_str())};
        TemporaryFolder::writeFile(replacement.getTemporaryPath().toUtf8(), "new");
        replacement.commit();
    }
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(TemporaryFolder::readFile(real), "new");
    EXPECT_EQ(entries(folder / "bank"), std::vector<std::string>{"Real.clap-preset"});
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(FileReplacement, TheNewContentIsOwnerOnlyUntilCommitGivesItTheTargetsMode)
{
    // Another local user must not be able to open the temporary file while it is written: a
    // descriptor opened then would read the new content after the rename, whatever the mode.
    TemporaryFolder folder;
    struct Case {
        const char* name;
        bool targetExists;
        mode_t targetMode;
        mode_t expected;
    };
    const Case cases[] = {
        {"readable by all", true, 0644, 0644},
        {"group writable", true, 0664, 0664},
        {"owner only", true, 0600, 0600},
        {"new file", false, 0, 0666 & ~currentUmask()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder / (std::string(c.name) + ".clap-preset");
        if (c.targetExists) {
            TemporaryFolder::writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), c.targetMode), 0);
        }
        FileReplacement replacement{String(target.c_str())};
        const std::string temporary = replacement.getTemporaryPath().toUtf8();
        EXPECT_EQ(modeOf(temporary), 0600u);
        TemporaryFolder::writeFile(temporary, "new");
        EXPECT_EQ(modeOf(temporary), 0600u);
        replacement.commit();
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_EQ(TemporaryFolder::readFile(target), "new");
    }
}

TEST(FileReplacement, ALinkToAFileNotYetMadeStaysALinkAndTheFileItNamesIsWritten)
{
    struct Case {
        const char* name;
        // Links made in order inside the folder: {link, what it holds}.
        std::vector<std::pair<std::string, std::string>> links;
        const char* replaced;  // the link given to the replacement
        const char* written;   // the file that must hold the new content, relative to the folder
    };
    const Case cases[] = {
        {"relative", {{"Link.clap-preset", "bank/New.clap-preset"}}, "Link.clap-preset",
         "bank/New.clap-preset"},
        {"relative to the link's own folder", {{"bank/Link.clap-preset", "../other/New.clap-preset"}},
         "bank/Link.clap-preset", "other/New.clap-preset"},
        {"absolute", {{"Link.clap-preset", "@/other/Abs.clap-preset"}}, "Link.clap-preset",
         "other/Abs.clap-preset"},
        {"a chain of links", {{"bank/Second", "../other/End.clap-preset"}, {"First", "bank/Second"}},
         "First", "other/End.clap-preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        ::mkdir((folder / "bank").c_str(), 0700);
        ::mkdir((folder / "other").c_str(), 0700);
        std::vector<std::string> linkPaths;
        for (const auto& [link, content] : c.links) {
            const std::string held = content[0] == '@' ? folder.path() + content.substr(1) : content;
            ASSERT_EQ(::symlink(held.c_str(), (folder / link).c_str()), 0);
            linkPaths.push_back(folder / link);
        }
        {
            FileReplacement replacement{String((folder / c.replaced).c_str())};
            TemporaryFolder::writeFile(replacement.getTemporaryPath().toUtf8(), "new");
            replacement.commit();
        }
        for (const std::string& link : linkPaths) {
            struct stat info {};
            ASSERT_EQ(::lstat(link.c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
        }
        EXPECT_EQ(TemporaryFolder::readFile(folder / c.written), "new");
        // Nothing else was left beside the file written.
        const std::string written = folder / c.written;
        const std::string writtenFolder = written.substr(0, written.rfind('/'));
        for (const std::string& name : entries(writtenFolder))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST(FileReplacement, LinksThatLeadNowhereFailWithoutTouchingAnything)
{
    TemporaryFolder folder;
    // A cycle of links, and a link into a folder that does not exist.
    ASSERT_EQ(::symlink("B", (folder / "A").c_str()), 0);
    ASSERT_EQ(::symlink("A", (folder / "B").c_str()), 0);
    ASSERT_EQ(::symlink("missing/x", (folder / "C").c_str()), 0);
    for (const char* name : {"A", "C"}) {
        SCOPED_TRACE(name);
        try {
            FileReplacement replacement{String((folder / name).c_str())};
            ADD_FAILURE() << "made a temporary file for " << replacement.getTemporaryPath().toUtf8();
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8().rfind(
                          "Could not create a temporary file for " + (folder / name) + ": ", 0),
                      0u)
                << e.getMessage().toUtf8();
        }
    }
    std::vector<std::string> names = entries(folder.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(FileReplacement, FailuresLeaveTheTargetAndNoTemporaryFile)
{
    TemporaryFolder folder;
    // No folder to create the temporary file in.
    EXPECT_THROW(FileReplacement{String((folder / "missing/x").c_str())}, base::core::IOException);

    // A target that a file cannot replace (a folder with content).
    const std::string target = folder / "taken";
    ::mkdir(target.c_str(), 0700);
    TemporaryFolder::writeFile(target + "/inside", "kept");
    {
        FileReplacement replacement{String(target.c_str())};
        try {
            replacement.commit();
            ADD_FAILURE() << "replaced a folder";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8().rfind("Could not replace " + target + ": ", 0), 0u)
                << e.getMessage().toUtf8();
        }
    }
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"taken"});
    EXPECT_EQ(TemporaryFolder::readFile(target + "/inside"), "kept");

    // A FIFO put in place of the temporary file does not stop the commit's permission step.
    {
        FileReplacement replacement{String((folder / "piped").c_str())};
        const std::string temporary = replacement.getTemporaryPath().toUtf8();
        ASSERT_EQ(0, ::unlink(temporary.c_str()));
        const zelvor_test::FifoReaderProbe fifo(temporary);
        EXPECT_TRUE(fifo.returnsWithin([&] {
            try {
                replacement.commit();
            } catch (const base::core::IOException&) {
            }
        }));
    }
}

}  // namespace
