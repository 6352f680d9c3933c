// FileReplacement: the target changes only on commit, and no temporary file outlives the
// replacement, whatever step fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/FileNameEncoding.h"
#include "base/core/platform/FileSystemCalls.h"
#include "base/core/tests/support/FifoReaderProbe.h"
#include "base/core/tests/support/TemporaryFolder.h"
#include "plugin/FileReplacement.h"
#include "support/TemporaryFileSwap.h"

using base::core::String;
using zelvor_test::TemporaryFolder;

namespace {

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
    EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), std::vector<std::string>{"Bank.clap-preset"});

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
    EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), std::vector<std::string>{"Bank.clap-preset"});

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
    EXPECT_EQ(TemporaryFolder::namesIn(folder / "bank"), std::vector<std::string>{"Real.clap-preset"});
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
        for (const std::string& name : TemporaryFolder::namesIn(writtenFolder))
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
    EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), (std::vector<std::string>{"A", "B", "C"}));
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
    EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), std::vector<std::string>{"taken"});
    EXPECT_EQ(TemporaryFolder::readFile(target + "/inside"), "kept");

    // A FIFO put in place of the temporary file does not stop the commit.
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

std::string repeated(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The temporary name adds 21 bytes (".<16 hex digits>.tmp") to the target's name; a target whose
// name is within 21 bytes of the longest a name may be (255 bytes) is still saved: the part
// taken from its name gives way, cut before a character, never inside one.
TEST(FileReplacement, TheTemporaryNameStaysWithinTheLongestNameAFileMayHave)
{
    constexpr size_t kNameMax = 255;
    constexpr size_t kSuffix = 21;
    const struct
    {
        const char* what;
        std::string name;
        bool utf8;
    } cases[] = {
        {"255 bytes", std::string(255, 'a'), true},
        {"250 bytes", std::string(250, 'b'), true},
        {"just room for the suffix", std::string(kNameMax - kSuffix, 'c'), true},
        {"two-byte characters", "a" + repeated("\xC3\xA9", 127), true},
        {"three-byte characters", repeated("\xE2\x82\xAC", 85), true},
        {"four-byte characters", "abc" + repeated("\xF0\x9F\x98\x80", 63), true},
        {"bytes that are no UTF-8", repeated("caf\xE9", 63) + "xyz", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), kNameMax);
        TemporaryFolder folder;
        const std::string target = folder / c.name;
        TemporaryFolder::writeFile(target, "old");
        ASSERT_EQ(TemporaryFolder::readFile(target), "old");
        {
            FileReplacement replacement{base::core::FileNameEncoding::decode(target.c_str())};
            std::string temporary;
            ASSERT_TRUE(base::core::FileNameEncoding::encode(replacement.getTemporaryPath(), temporary));
            ASSERT_EQ(temporary.rfind(folder.path() + "/", 0), 0u) << temporary;
            const std::string name = temporary.substr(folder.path().size() + 1);
            EXPECT_LE(name.size(), kNameMax);
            ASSERT_GT(name.size(), kSuffix);
            const std::string kept = name.substr(0, name.size() - kSuffix);
            EXPECT_EQ(c.name.rfind(kept, 0), 0u) << "the name begins with the target's";
            // Only what the suffix needs is given up, up to the start of a character.
            EXPECT_GE(kept.size(), std::min(c.name.size(), kNameMax - kSuffix - 3));
            if (c.utf8 && kept.size() < c.name.size()) {
                EXPECT_NE(static_cast<unsigned char>(c.name[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
            }
            TemporaryFolder::writeFile(temporary, "new");
            replacement.commit();
        }
        EXPECT_EQ(TemporaryFolder::readFile(target), "new");
        EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), std::vector<std::string>{c.name});
    }
}

// The temporary file is written through the descriptor its exclusive create returned. A link
// put under its name before the first byte is written (TemporaryFileSwap) is never followed:
// the file it leads to stays as it was, and the replacement fails instead of putting the link in
// place of the target.
TEST(FileReplacement, ALinkPutInPlaceOfTheTemporaryFileIsNeitherWrittenNorMadeTheTarget)
{
    TemporaryFolder folder;
    const std::string target = folder / "Bank.clap-preset";
    const std::string victim = folder / "victim";
    TemporaryFolder::writeFile(target, "old");
    TemporaryFolder::writeFile(victim, "the victim's bytes");
    std::string temporary;
    {
        zelvor_test::TemporaryFileSwap swap(victim);
        FileReplacement replacement{String(target.c_str())};
        ASSERT_EQ(swap.swaps(), 1);
        temporary = replacement.getTemporaryPath().toUtf8();
        base::core::SmartPtr<base::core::OutputStream> out = replacement.openStream(0, base::core::BigEndian);
        out->write("new", 3);
        out->close();
        try {
            replacement.commit();
            ADD_FAILURE() << "committed";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "Could not replace " + target + ": its temporary file " + temporary +
                                                    " was replaced by another entry");
        }
    }
    EXPECT_EQ(TemporaryFolder::readFile(victim), "the victim's bytes");
    EXPECT_EQ(TemporaryFolder::readFile(target), "old");
    // The link is someone else's entry: it is left where it was found.
    struct stat info {};
    ASSERT_EQ(::lstat(temporary.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // Without a swap the same writes reach the target.
    {
        FileReplacement replacement{String(target.c_str())};
        base::core::SmartPtr<base::core::OutputStream> out = replacement.openStream(16, base::core::BigEndian);
        out->write("new", 3);
        out->close();
        replacement.commit();
    }
    EXPECT_EQ(TemporaryFolder::readFile(target), "new");
}

// The bytes are on the disk before the rename: a sync the system refuses fails the commit, and
// the target stays as it was.
TEST(FileReplacement, CommitSyncsTheFileBeforeTheRename)
{
    TemporaryFolder folder;
    const std::string target = folder / "Bank.clap-preset";
    TemporaryFolder::writeFile(target, "old");
    {
        FileReplacement replacement{String(target.c_str())};
        base::core::SmartPtr<base::core::OutputStream> out = replacement.openStream(0, base::core::BigEndian);
        out->write("new", 3);
        out->close();
        base::core::FileSystemCalls::injectFailure(base::core::FileSystemCalls::Call::Sync, EIO);
        try {
            replacement.commit();
            ADD_FAILURE() << "committed without a sync";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "Could not write " + target + ": Input/output error");
        }
        base::core::FileSystemCalls::clearInjectedFailures();
    }
    EXPECT_EQ(TemporaryFolder::readFile(target), "old");
    EXPECT_EQ(TemporaryFolder::namesIn(folder.path()), std::vector<std::string>{"Bank.clap-preset"});
}

}  // namespace
