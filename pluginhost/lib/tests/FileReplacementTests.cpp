// FileReplacement: the target changes only on commit, and no temporary file outlives the
// replacement, whatever step fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/core/Exception.h"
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
}

}  // namespace
