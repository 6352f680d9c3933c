#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "LauncherFixture.h"
#include "base/core/Exception.h"
#include "launcher/LauncherFolders.h"

namespace zelvor::launcher {
namespace {

using base::core::String;
using testing::contains;
using testing::countOf;
using testing::writeFile;

class LauncherFoldersTest : public testing::LauncherFixture
{
protected:
    // nativePathOf, then UTF-8, so results compare with the std::string paths built from root.
    static std::string native(const base::core::Path& path) { return nativePathOf(path).toUtf8(); }

    std::string temporaryFolder(const char* testBotName)
    {
        std::optional<base::core::Path> folder = prepareTemporaryFolder(String(testBotName));
        return folder ? native(*folder) : std::string("<none>");
    }
};

TEST_F(LauncherFoldersTest, SettingsAndLogFoldersPerTestBot)
{
    environment.set("ZVTEST_LOG_DIR", root / "logs");
    // An empty test bot name gives the settings folder for both settings and logs; "nightly" is
    // appended with no separator; with ZVTEST_LOG_DIR set, tb1 logs go to that folder plus "/tb1".
    EXPECT_EQ(native(getSettingsFolder(String())), settingsFolder());
    EXPECT_EQ(native(getLogFolder(String())), settingsFolder());
    EXPECT_EQ(native(getSettingsFolder(String("nightly"))), settingsFolder() + "nightly");
    EXPECT_EQ(native(getLogFolder(String("tb1"))), root / "logs/tb1");
}

TEST_F(LauncherFoldersTest, BlankLogFolderVariableFallsBackWithOneWarningPerCall)
{
    // Empty and whitespace-only values both count as unset: the log folder falls back to settings
    // folder + name + "/log", and the warning is written on every call, so two calls count 2.
    for (const char* value : {"", " \t\r\n"}) {
        environment.set("ZVTEST_LOG_DIR", value);
        testing::StandardOutputCapture output;
        EXPECT_EQ(native(getLogFolder(String("tb1"))), settingsFolder() + "tb1/log");
        EXPECT_EQ(native(getLogFolder(String("tb1"))), settingsFolder() + "tb1/log");
        EXPECT_EQ(countOf(output.text(), " warning] ZVTEST_LOG_DIR environment variable not set when running tests\n"), 2)
            << output.text();
    }
}

TEST_F(LauncherFoldersTest, LocalApplicationDataFallsBackToHomeForRelativeOrMissingXdgValue)
{
    // A relative XDG_DATA_HOME is ignored just like an empty one, and the settings folder goes
    // under HOME/.local/share.
    for (const char* value : {"relative/data", ""}) {
        environment.set("XDG_DATA_HOME", value);
        EXPECT_EQ(native(getSettingsFolder(String())), root / "home/.local/share/Zelvor Studio");
    }
}

TEST_F(LauncherFoldersTest, TemporaryFolderIsCreatedInThePrivateUserFolder)
{
    testing::StandardOutputCapture output;
    // An empty name gives "zelvor" and "tb1" gives "zelvor-tb1", both inside TMPDIR/zelvor-<euid>.
    EXPECT_EQ(temporaryFolder(""), userTemporaryFolder() + "/zelvor");
    EXPECT_EQ(temporaryFolder("tb1"), userTemporaryFolder() + "/zelvor-tb1");
    EXPECT_TRUE(isFolder(userTemporaryFolder() + "/zelvor-tb1"));
    struct stat status{};
    ASSERT_EQ(lstat(userTemporaryFolder().c_str(), &status), 0);
    // Only the permission bits are compared: the per-user folder must be exactly owner-only.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(contains(output.text(), " info] Creating temporary directory " + userTemporaryFolder() + "/zelvor\n"))
        << output.text();
}

TEST_F(LauncherFoldersTest, PreviousContentsAreDeletedWithoutFollowingLinks)
{
    const std::string folder = userTemporaryFolder() + "/zelvor";
    makeFolder(userTemporaryFolder());
    makeFolder(folder);
    makeFolder(folder + "/sub");
    makeFolder(folder + "/sub/deeper");
    writeFile(folder + "/a.tmp", "a");
    writeFile(folder + "/sub/deeper/b.tmp", "b");
    // Links to things that are not ours to delete.
    makeFolder(root / "precious");
    writeFile(root / "precious/keep.txt", "keep");
    // The links must be removed as entries; keep.txt checks that their targets survive.
    ASSERT_EQ(symlink((root / "precious").c_str(), (folder + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink((root / "precious/keep.txt").c_str(), (folder + "/link-to-file").c_str()), 0);

    testing::StandardOutputCapture output;
    EXPECT_EQ(temporaryFolder(""), folder);
    EXPECT_TRUE(isFolder(folder));
    // The contents go but the folder itself stays and is returned.
    for (const char* gone : {"/a.tmp", "/sub", "/link-to-folder", "/link-to-file"}) {
        EXPECT_FALSE(exists(folder + gone)) << gone;
    }
    EXPECT_EQ(testing::readFile(root / "precious/keep.txt"), "keep");
    EXPECT_TRUE(contains(output.text(), " info] Deleting previous temporary directory contents: " + folder + "\n"))
        << output.text();
}

TEST_F(LauncherFoldersTest, TemporaryFolderThatCannotBeCreatedIsLeftOutWithTwoErrors)
{
    makeFolder(userTemporaryFolder());
    // A regular file in the folder's place makes creation fail; the result is none, with one
    // creation error and one error about falling back to the Java default.
    writeFile(userTemporaryFolder() + "/zelvor", "a file in the way");
    testing::StandardOutputCapture output;
    EXPECT_EQ(temporaryFolder(""), "<none>");
    const std::string log = output.text();
    EXPECT_EQ(countOf(log, " error] Error creating temporary directory path: "), 1) << log;
    EXPECT_EQ(countOf(log, " error] Cannot use custom temporary directory path "), 1) << log;
    EXPECT_TRUE(contains(log, " using Java default temporary directory instead\n")) << log;
}

TEST_F(LauncherFoldersTest, TemporaryFolderMustStayInsideTheUserFolder)
{
    makeFolder(root / "tmp/victim");
    writeFile(root / "tmp/victim/keep.txt", "keep");
    // Names that climb out with "..", and a name with a separator, are refused; nothing outside is
    // touched and "a/b" creates no "zelvor-a".
    for (const char* testBot : {"/../../victim", "x/../../../victim", "a/b"}) {
        SCOPED_TRACE(testBot);
        EXPECT_EQ(temporaryFolder(testBot), "<none>");
    }
    EXPECT_EQ(testing::readFile(root / "tmp/victim/keep.txt"), "keep");
    EXPECT_FALSE(exists(userTemporaryFolder() + "/zelvor-a"));
}

TEST_F(LauncherFoldersTest, TemporaryFolderThatIsALinkIsNotUsed)
{
    makeFolder(userTemporaryFolder());
    makeFolder(root / "precious");
    writeFile(root / "precious/keep.txt", "keep");
    // The zelvor entry itself is a link: it is refused and its target is left alone.
    ASSERT_EQ(symlink((root / "precious").c_str(), (userTemporaryFolder() + "/zelvor").c_str()), 0);
    EXPECT_EQ(temporaryFolder(""), "<none>");
    EXPECT_EQ(testing::readFile(root / "precious/keep.txt"), "keep");
}

TEST_F(LauncherFoldersTest, UserFolderThatOthersCanEnterOrThatIsALinkIsRefused)
{
    makeFolder(userTemporaryFolder());
    // Mode 0755 lets other users enter, so the folder is refused; next it is replaced by a link,
    // which is refused too, and nothing is created through it.
    chmod(userTemporaryFolder().c_str(), 0755);
    EXPECT_EQ(temporaryFolder(""), "<none>");

    rmdir(userTemporaryFolder().c_str());
    makeFolder(root / "elsewhere");
    ASSERT_EQ(symlink((root / "elsewhere").c_str(), userTemporaryFolder().c_str()), 0);
    testing::StandardOutputCapture output;
    EXPECT_EQ(temporaryFolder(""), "<none>");
    EXPECT_FALSE(exists(root / "elsewhere/zelvor"));
    EXPECT_TRUE(contains(output.text(), " error] Cannot use the temporary folder " + userTemporaryFolder()))
        << output.text();
}

TEST_F(LauncherFoldersTest, TemporaryFolderNamedByBytesThatAreNotUtf8IsLeftOut)
{
    // Existing or not, such a folder cannot be handed on as text; the start goes on without it.
    makeFolder(root / "tmp\xE9");
    for (const std::string& tmpdir : {root / "tmp\xE9", root / "missing\xFF"}) {
        testing::StandardOutputCapture output;  // before TMPDIR changes: it makes a temporary file
        environment.set("TMPDIR", tmpdir);
        EXPECT_EQ(temporaryFolder(""), "<none>");
        EXPECT_EQ(countOf(output.text(), " error] Cannot use the temporary folder: its name is not UTF-8"), 1)
            << output.text();
    }
    // Neither the missing folder nor a per-user folder under the existing one is created;
    // resetting TMPDIR then shows the refusals left no state behind.
    EXPECT_FALSE(exists(root / "missing\xFF"));
    EXPECT_FALSE(exists(root / ("tmp\xE9/zelvor-" + std::to_string(geteuid()))));
    environment.set("TMPDIR", root / "tmp");
    EXPECT_EQ(temporaryFolder(""), userTemporaryFolder() + "/zelvor");
}

TEST_F(LauncherFoldersTest, ApplicationFoldersAreCreatedOrReported)
{
    const base::core::Path settings = getSettingsFolder(String());
    testing::StandardOutputCapture output;
    // The Settings kind creates the folder and logs "Creating"; the Log kind, on the now existing
    // folder, logs "Using".
    ensureApplicationFolder(settings, ApplicationFolderKind::Settings);
    ensureApplicationFolder(settings, ApplicationFolderKind::Log);
    EXPECT_TRUE(isFolder(settingsFolder()));
    const std::string log = output.text();
    EXPECT_TRUE(contains(log, " info] Creating application settings folder: " + settingsFolder() + "\n")) << log;
    EXPECT_TRUE(contains(log, " info] Using application log folder: " + settingsFolder() + "\n")) << log;
}

TEST_F(LauncherFoldersTest, ApplicationFolderThatCannotBeCreatedThrows)
{
    // A file where XDG_DATA_HOME should be blocks creating anything beneath it, so
    // ensureApplicationFolder throws IOException.
    writeFile(root / "data", "a file where the data folder should be");
    EXPECT_THROW(ensureApplicationFolder(getSettingsFolder(String()), ApplicationFolderKind::Settings),
                 base::core::IOException);
}

} // namespace
} // namespace zelvor::launcher
