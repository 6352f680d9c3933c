/*
 * Tests LocalFileSystem, which maps tree paths onto native POSIX paths. The root lists the special
 * entries Drives and Network, and Drives/... stands for /... . Cases cover listing, queries that
 * answer without throwing, and exact IOException messages for special paths and for system
 * failures, which FileSystemCalls can inject by call kind and count. Recursive deletion is checked
 * for collecting one line per failure, removing links instead of following them, and stopping
 * below 128 levels. Further cases cover names whose bytes are not UTF-8, names with no byte form,
 * and a folder swapped for a link during deletion. The fixture works in a TemporaryFolder and
 * clears injected failures when it is destroyed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/FileNameEncoding.h"
#include "base/core/InputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/FileSystemCalls.h"
#include "support/TemporaryFolder.h"

using base::core::FileNameEncoding;
using base::core::FileSystemCalls;
using base::core::IOException;
using base::core::LocalFileSystem;
using base::core::Path;
using base::core::String;
using base::core::StringBuilder;
using zelvor_test::TemporaryFolder;

namespace {

// The single instance every test goes through.
LocalFileSystem& fs() { return LocalFileSystem::instance; }

// Builds a tree path from text only; nothing is checked against the disk.
Path path(const std::string& text) { return Path(String(text.c_str())); }

// The IOException message of an operation, or "(no exception)".
template <typename Operation>
std::string failureOf(Operation operation) {
    // Only IOException is caught. Any other exception escapes and fails the test, and a normal
    // return yields the marker text that the expectations compare against.
    try {
        operation();
    } catch (const IOException& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

// Converts names to UTF-8 so that listings compare as std::string values in expectations.
std::vector<std::string> texts(const std::vector<String>& names) {
    std::vector<std::string> result;
    for (const String& name : names) result.push_back(name.toUtf8());
    return result;
}

// The whole contents of a file of the tree, read through the file system.
std::string readAll(const Path& file) {
    // Reads 64 bytes at a time until read returns 0, then closes the stream explicitly.
    auto in = fs().createInputStream(file, nullptr);
    std::string bytes;
    char buffer[64];
    while (const uint64_t got = in->read(buffer, sizeof buffer)) bytes.append(buffer, got);
    in->close();
    return bytes;
}

// Removes a tree without following links and without the code under test.
void removeTree(const std::string& top) {
    ::nftw(
        top.c_str(),
        [](const char* entry, const struct stat*, int type, struct FTW*) {
            // FTW_DEPTH reports a directory (FTW_DP) after its entries, so it is already empty
            // when rmdir runs. FTW_PHYS makes links be unlinked instead of followed, and returning
            // 0 keeps the walk going past errors.
            if (type == FTW_DP) {
                ::rmdir(entry);
            } else {
                ::unlink(entry);
            }
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// top/d/d/.../d/f with `depth` directories below top, made relative to
// descriptors so that no path grows long.
void makeChain(const std::string& top, int depth) {
    // Each level is created and opened relative to the previous descriptor, which is closed at
    // once. So at most two descriptors are open, and every path string stays one short name. An
    // ASSERT here returns only from this helper.
    ASSERT_EQ(::mkdir(top.c_str(), 0777), 0);
    int directory = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(directory, "d", 0777), 0);
        const int next = ::openat(directory, "d", O_RDONLY | O_DIRECTORY);
        ::close(directory);
        ASSERT_GE(next, 0);
        directory = next;
    }
    ::close(::openat(directory, "f", O_CREAT | O_WRONLY, 0666));
    ::close(directory);
}

class LocalFileSystemTest : public testing::Test {
protected:
    // Clearing in the destructor means that a test which stops early at an ASSERT still leaves no
    // injected failure for the next test.
    ~LocalFileSystemTest() override { FileSystemCalls::clearInjectedFailures(); }

    // The tree path of a native path inside the temporary folder.
    Path inTree(const std::string& name = "") const {
        // An empty name maps the folder itself; fromNativePath turns the native /... form into
        // Drives/... .
        return LocalFileSystem::fromNativePath(String((name.empty() ? folder.path() : folder / name).c_str()));
    }
    void makeDirectory(const std::string& name) const { ASSERT_EQ(::mkdir((folder / name).c_str(), 0777), 0); }

    TemporaryFolder folder;
};

TEST(LocalFileSystemPathTest, LocalFileSystemUsesThePosixForms) {
    // The native form drops the Drives prefix, and the reverse adds it.
    EXPECT_EQ(LocalFileSystem::toNativePath(String("Drives/tmp/x")).toUtf8(), "/tmp/x");
    EXPECT_EQ(LocalFileSystem::fromNativePath(String("/tmp/x")).getText().toUtf8(), "Drives/tmp/x");
}

TEST_F(LocalFileSystemTest, ListsTheRootAndTheSpecialPaths) {
    // The root holds exactly Drives and Network, with Network second in listPaths, and both
    // special entries list as empty.
    EXPECT_EQ(texts(fs().list(Path())), (std::vector<std::string>{"Drives", "Network"}));
    EXPECT_TRUE(fs().list(path("Drives")).empty());
    EXPECT_TRUE(fs().list(path("Network")).empty());
    std::vector<Path> paths = fs().listPaths(Path());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1], path("Network"));
}

TEST_F(LocalFileSystemTest, ListsADirectoryAndNothingForAMissingOne) {
    TemporaryFolder::writeFile(folder / "a.txt", "x");
    makeDirectory("sub");
    // The tests do not rely on the order of list, so the names are sorted first.
    std::vector<std::string> names = texts(fs().list(inTree()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));

    std::vector<Path> children = fs().listPaths(inTree());
    ASSERT_EQ(children.size(), 2u);
    for (const Path& child : children) EXPECT_TRUE(fs().exists(child));

    // A missing directory and a plain file both list as empty instead of throwing.
    EXPECT_TRUE(fs().list(inTree("none")).empty());
    EXPECT_TRUE(fs().list(inTree("a.txt")).empty());
}

TEST_F(LocalFileSystemTest, ListingAPathWithoutNativeFormNamesThePattern) {
    // A first segment other than Drives or Network has no native form. The second message shows
    // the path with the listing pattern appended.
    EXPECT_EQ(failureOf([] { fs().list(path("docs")); }),
              "Windows does not have a root file for drives or network machines");
    EXPECT_EQ(failureOf([] { fs().list(path("Home/x")); }), "The path Home/x\\*.* cannot be converted to a file");
}

TEST_F(LocalFileSystemTest, AnswersQuestionsWithoutThrowing) {
    TemporaryFolder::writeFile(folder / "file", "12345");
    makeDirectory("dir");
    ASSERT_EQ(::symlink((folder / "file").c_str(), (folder / "link").c_str()), 0);
    // The three answers expected for each path; none of these calls throws, even for paths with no
    // native form.
    struct Case {
        Path path;
        bool exists, isFile, isDirectory;
    };
    const Case cases[] = {
        {Path(), true, false, true},
        {path("Drives"), true, false, true},
        {path("Network"), true, false, true},
        {path("docs"), false, false, false},
        {path("Network/srv/share"), false, false, false},
        {path("Drives"), true, false, true},
        {inTree("file"), true, true, false},
        {inTree("link"), true, true, false},  // links are followed
        {inTree("dir"), true, false, true},
        {inTree("missing"), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.getText().toUtf8());
        EXPECT_EQ(fs().exists(c.path), c.exists);
        EXPECT_EQ(fs().isFile(c.path), c.isFile);
        EXPECT_EQ(fs().isDirectory(c.path), c.isDirectory);
    }
    // getLength gives the byte count of the content, here 5.
    EXPECT_EQ(fs().getLength(inTree("file")), 5);
}

TEST_F(LocalFileSystemTest, NativePathIsEmptyWhereThereIsNone) {
    // The root, the special paths, anything below Network and any path outside Drives give a null
    // native path instead of an error.
    EXPECT_TRUE(fs().getNativePath(Path()).isNull());
    EXPECT_TRUE(fs().getNativePath(path("Drives")).isNull());
    EXPECT_TRUE(fs().getNativePath(path("Network/srv")).isNull());
    EXPECT_TRUE(fs().getNativePath(path("docs")).isNull());
    EXPECT_EQ(fs().getNativePath(path("Drives/tmp/x")).toUtf8(), "/tmp/x");
}

TEST_F(LocalFileSystemTest, RefusesRootAndSpecialPaths) {
    // Deleting, measuring or opening the root or a special path throws with fixed text, while
    // creating Drives or Network returns quietly.
    EXPECT_EQ(failureOf([] { fs().deleteFile(path("Drives")); }), "Cannot delete special path Drives");
    EXPECT_EQ(failureOf([] { fs().deleteDirectory(path("Network")); }), "Cannot delete special path Network");
    EXPECT_EQ(failureOf([] { fs().deleteDirectory(Path()); }), "Cannot delete root of file system");
    EXPECT_EQ(failureOf([] { fs().deleteFile(Path()); }), "Cannot delete root of file system");
    EXPECT_EQ(failureOf([] { fs().getLength(path("Network")); }), "Cannot get file length for pathNetwork");
    EXPECT_EQ(failureOf([] { fs().getLength(Path()); }), "Cannot get file length for path");
    EXPECT_EQ(failureOf([] { fs().createInputStream(Path(), nullptr); }),
              "Cannot create input stream for file system root");
    EXPECT_EQ(failureOf([] { fs().createInputStream(path("Drives"), nullptr); }),
              "Cannot create input stream for path Drives");
    EXPECT_EQ(failureOf([] { fs().createOutputStream(path("Network"), nullptr); }),
              "Cannot create output stream for path Network");
    EXPECT_EQ(failureOf([] { fs().createOutputStream(Path(), nullptr); }),
              "Cannot create output stream for file system root");
    EXPECT_EQ(failureOf([] { fs().writeTextFile(path("docs/x"), String("t"), nullptr); }),
              "Cannot create output stream for path docs/x");
    EXPECT_EQ(failureOf([] { fs().deleteFile(path("Home/x")); }), "The path Home/x cannot be converted to a file");
    // Creating the special paths does nothing.
    EXPECT_EQ(failureOf([] { fs().createDirectory(path("Drives")); }), "(no exception)");
    EXPECT_EQ(failureOf([] { fs().createDirectories(path("Network")); }), "(no exception)");
}

TEST_F(LocalFileSystemTest, CreatesDirectoriesFromTheFirstExistingOne) {
    makeDirectory("a");
    // Only b and c are created, below the existing a.
    fs().createDirectories(inTree("a/b/c"));
    EXPECT_TRUE(fs().isDirectory(inTree("a/b/c")));
    // An existing directory is no failure; an existing file is.
    EXPECT_EQ(failureOf([&] { fs().createDirectory(inTree("a/b")); }), "(no exception)");
    TemporaryFolder::writeFile(folder / "file", "");
    // The message is the native path followed by the system's error text for EEXIST.
    EXPECT_EQ(failureOf([&] { fs().createDirectory(inTree("file")); }),
              "Could not create directory " + (folder / "file") + ": File exists");
    // The recursion stops at the file, which is no directory.
    EXPECT_EQ(failureOf([&] { fs().createDirectories(inTree("file/x")); }),
              "Could not create directory " + (folder / "file") + ": File exists");
}

TEST_F(LocalFileSystemTest, ReportsSystemFailuresWithNativePathAndText) {
    TemporaryFolder::writeFile(folder / "file", "");
    makeDirectory("dir");
    EXPECT_EQ(failureOf([&] { fs().getLength(inTree("missing")); }),
              "Could not determine size of file " + (folder / "missing") + ": No such file or directory");
    EXPECT_EQ(failureOf([&] { fs().deleteFile(inTree("dir")); }),
              "Could not delete file " + (folder / "dir") + ": Is a directory");
    EXPECT_EQ(failureOf([&] { fs().deleteDirectory(inTree("file")); }),
              "Could not delete directory " + (folder / "file") + ": Not a directory");

    // The injected error number replaces the result of the CreateDirectory call, and its system
    // text appears in the message.
    FileSystemCalls::injectFailure(FileSystemCalls::Call::CreateDirectory, EACCES);
    EXPECT_EQ(failureOf([&] { fs().createDirectory(inTree("new")); }),
              "Could not create directory " + (folder / "new") + ": Permission denied");
    FileSystemCalls::injectFailure(FileSystemCalls::Call::RemoveFile, EBUSY);
    EXPECT_EQ(failureOf([&] { fs().deleteFile(inTree("file")); }),
              "Could not delete file " + (folder / "file") + ": Device or resource busy");
    // The failed removal left the file in place.
    EXPECT_TRUE(fs().isFile(inTree("file")));
    FileSystemCalls::injectFailure(FileSystemCalls::Call::CurrentDirectory, ENOENT);
    // This message carries no path and no system text.
    EXPECT_EQ(failureOf([] { LocalFileSystem::getCurrentDirectory(); }),
              "Could not determine the current working directory");
}

TEST_F(LocalFileSystemTest, CurrentDirectoryIsTheNativeOne) {
    char buffer[4096];
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    // getCurrentDirectory gives the native text, with no Drives prefix.
    EXPECT_EQ(LocalFileSystem::getCurrentDirectory().toUtf8(), buffer);
}

TEST_F(LocalFileSystemTest, DeleteRecursivelyGoesOnAfterAFailureAndKeepsTheDirectory) {
    makeDirectory("tree");
    TemporaryFolder::writeFile(folder / "tree/one", "1");
    TemporaryFolder::writeFile(folder / "tree/two", "2");
    // One RemoveFile failure is injected. Directory order decides which of the two files it hits,
    // so the test finds out which one is still there.
    FileSystemCalls::injectFailure(FileSystemCalls::Call::RemoveFile, EBUSY);

    const std::string message = failureOf([&] { fs().deleteRecursively(inTree("tree")); });

    // Exactly one file is left: the one whose deletion failed; the directory
    // is not attempted because its contents failed.
    const bool oneLeft = TemporaryFolder::exists(folder / "tree/one");
    const bool twoLeft = TemporaryFolder::exists(folder / "tree/two");
    ASSERT_NE(oneLeft, twoLeft);
    const std::string kept = oneLeft ? "one" : "two";
    const std::string treePath = inTree("tree/" + kept).getText().toUtf8();
    // The line wraps the system-level message, with its native path, inside one that names the
    // tree path.
    EXPECT_EQ(message, "Could not delete file " + treePath + ": Could not delete file " + (folder / ("tree/" + kept)) +
                           ": Device or resource busy");
    // The directory stays because one of its files could not be removed.
    EXPECT_TRUE(TemporaryFolder::exists(folder / "tree"));
}

TEST_F(LocalFileSystemTest, DeleteRecursivelyCollectsEveryFailureLine) {
    makeDirectory("tree");
    makeDirectory("tree/a");
    makeDirectory("tree/b");
    TemporaryFolder::writeFile(folder / "tree/a/f", "");
    TemporaryFolder::writeFile(folder / "tree/b/f", "");
    // Two RemoveFile failures, one per subfolder, give two lines joined by exactly one newline.
    FileSystemCalls::injectFailure(FileSystemCalls::Call::RemoveFile, EBUSY, 2);

    const std::string message = failureOf([&] { fs().deleteRecursively(inTree("tree")); });
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_TRUE(TemporaryFolder::exists(folder / "tree/a/f"));
    EXPECT_TRUE(TemporaryFolder::exists(folder / "tree/b/f"));
}

TEST_F(LocalFileSystemTest, DeleteRecursivelyOfAFileFailsAtTheDirectory) {
    TemporaryFolder::writeFile(folder / "plain", "x");
    const std::string treePath = inTree("plain").getText().toUtf8();
    // Naming a file makes the walk treat it as a directory, so it fails with ENOTDIR, reported
    // with the tree path first.
    EXPECT_EQ(failureOf([&] { fs().deleteRecursively(inTree("plain")); }),
              "Could not delete directory " + treePath + ": Could not delete directory " + (folder / "plain") +
                  ": Not a directory");
}

TEST_F(LocalFileSystemTest, DeletingTheRootMeetsTheSpecialPathsAsDirectories) {
    // A guard only: should a fault ever reach the disk here, every listing
    // and removal fails instead of touching the machine.
    using Call = FileSystemCalls::Call;
    for (const Call call : {Call::ListDirectory, Call::RemoveFile, Call::RemoveDirectory}) {
        FileSystemCalls::injectFailure(call, EPERM, 1000);
    }
    // The root's entries are the special paths, and each refused deletion becomes one line joined
    // by a newline; deleteContents of the root gives the same two lines.
    const std::string expected =
        "Could not delete directory Drives: Cannot delete special path Drives\n"
        "Could not delete directory Network: Cannot delete special path Network";
    EXPECT_EQ(failureOf([] { fs().deleteRecursively(Path()); }), expected);
    EXPECT_EQ(failureOf([] { fs().deleteContents(Path()); }), expected);
    EXPECT_EQ(failureOf([] { fs().deleteRecursively(path("Network")); }),
              "Could not delete directory Network: Cannot delete special path Network");
}

TEST_F(LocalFileSystemTest, DeleteContentsOfAPathWithoutNativeForm) {
    // Without a native form the listing fails, and the message wraps the listing error.
    EXPECT_EQ(failureOf([] { fs().deleteContents(path("docs")); }),
              "Could not list contentns of docs: Windows does not have a root file for drives or network machines");
}

TEST_F(LocalFileSystemTest, DeleteContentsEmptiesButKeepsTheDirectory) {
    makeDirectory("tree");
    makeDirectory("tree/sub");
    TemporaryFolder::writeFile(folder / "tree/sub/f", "");
    TemporaryFolder::writeFile(folder / "tree/g", "");
    // Removes a nested folder and a file but keeps tree itself, which deleteRecursively then
    // removes.
    fs().deleteContents(inTree("tree"));
    EXPECT_TRUE(fs().list(inTree("tree")).empty());
    EXPECT_TRUE(fs().isDirectory(inTree("tree")));
    fs().deleteRecursively(inTree("tree"));
    EXPECT_FALSE(fs().exists(inTree("tree")));
}

TEST_F(LocalFileSystemTest, ALinkInsideTheTreeIsRemovedWithoutTouchingItsTarget) {
    makeDirectory("target");
    TemporaryFolder::writeFile(folder / "target/precious", "keep me");
    makeDirectory("tree");
    TemporaryFolder::writeFile(folder / "tree/own", "");
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "tree/link").c_str()), 0);
    // A link to a directory and a link to a file, both inside the tree, are removed as links, so
    // the target's file survives.
    ASSERT_EQ(::symlink((folder / "target/precious").c_str(), (folder / "tree/filelink").c_str()), 0);

    fs().deleteRecursively(inTree("tree"));

    EXPECT_FALSE(TemporaryFolder::exists(folder / "tree"));
    EXPECT_EQ(TemporaryFolder::readFile(folder / "target/precious"), "keep me");
}

TEST_F(LocalFileSystemTest, ALinkNamedDirectlyIsRemovedItself) {
    makeDirectory("target");
    TemporaryFolder::writeFile(folder / "target/precious", "keep me");
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);

    // A link given as the top of the deletion is unlinked itself, not entered.
    fs().deleteRecursively(inTree("link"));

    EXPECT_FALSE(TemporaryFolder::exists(folder / "link"));
    EXPECT_EQ(TemporaryFolder::readFile(folder / "target/precious"), "keep me");
}

TEST_F(LocalFileSystemTest, OutputStreamCreatesItsDirectories) {
    // The missing directories new and dir are created before the file is opened.
    auto out = fs().createOutputStream(inTree("new/dir/f.bin"), nullptr);
    const char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    out->write(bytes, sizeof bytes);
    out->close();
    EXPECT_EQ(fs().getLength(inTree("new/dir/f.bin")), 10);
    // The file is emptied when made again.
    fs().createOutputStream(inTree("new/dir/f.bin"), nullptr)->close();
    EXPECT_EQ(fs().getLength(inTree("new/dir/f.bin")), 0);
}

TEST_F(LocalFileSystemTest, WritesAndReadsATextFile) {
    // With nullptr as the last argument, the text is stored as these UTF-8 bytes and reads back
    // the same as a line.
    fs().writeTextFile(inTree("t/hello.txt"), String("gr\xC3\xBC\xC3\x9F dich"), nullptr);
    EXPECT_EQ(TemporaryFolder::readFile(folder / "t/hello.txt"), "gr\xC3\xBC\xC3\x9F dich");
    auto in = fs().createInputStream(inTree("t/hello.txt"), nullptr);
    EXPECT_EQ(in->readLine().toUtf8(), "gr\xC3\xBC\xC3\x9F dich");
    // Opening a missing file reports the native path and ENOENT text.
    EXPECT_EQ(failureOf([&] { fs().createInputStream(inTree("t/none"), nullptr); }),
              "Could not open file for random access: " + (folder / "t/none") + ": No such file or directory");
}

TEST_F(LocalFileSystemTest, CopiesAFileInChunks) {
    std::string content;
    // 2500 bytes of changing values, so a dropped or repeated piece would show; copying also
    // creates deep/er.
    for (int i = 0; i < 2500; ++i) content.push_back(static_cast<char>(i * 7));
    TemporaryFolder::writeFile(folder / "source", content);
    fs().copyFile(inTree("source"), inTree("deep/er/target"));
    EXPECT_EQ(TemporaryFolder::readFile(folder / "deep/er/target"), content);
}

TEST_F(LocalFileSystemTest, TruncatesWithA64BitLength) {
    TemporaryFolder::writeFile(folder / "big", "0123456789");
    const String native((folder / "big").c_str());
    const int64_t beyond32Bits = int64_t{5} * 1024 * 1024 * 1024;  // sparse: no disk space is used
    // truncateFile takes a native path, not a tree path. Growing past 4 GiB checks that the length
    // is not cut to 32 bits.
    fs().truncateFile(native, beyond32Bits);
    EXPECT_EQ(fs().getLength(inTree("big")), beyond32Bits);
    fs().truncateFile(native, 3);
    EXPECT_EQ(TemporaryFolder::readFile(folder / "big"), "012");
}

TEST_F(LocalFileSystemTest, TruncationFailuresNameTheirStep) {
    TemporaryFolder::writeFile(folder / "f", "0123456789");
    const String native((folder / "f").c_str());
    using Call = FileSystemCalls::Call;
    // Each failing step has its own message: a missing file fails at opening, -1 fails positioning
    // with EINVAL, and the injected Truncate and TruncateClose errors hit the later steps.
    EXPECT_EQ(failureOf([&] { fs().truncateFile(String((folder / "none").c_str()), 1); }),
              "Could not truncate file: No such file or directory");
    EXPECT_EQ(failureOf([&] { fs().truncateFile(native, -1); }),
              "Could not truncate file as SetFilePointer failed: Invalid argument");
    FileSystemCalls::injectFailure(Call::Truncate, EIO);
    EXPECT_EQ(failureOf([&] { fs().truncateFile(native, 1); }),
              "Could not truncate file as SetEndOfFile failed: Input/output error");
    FileSystemCalls::injectFailure(Call::TruncateClose, EIO);
    EXPECT_EQ(failureOf([&] { fs().truncateFile(native, 2); }),
              "Could not truncate file as CloseHandle failed: Input/output error");
    // The Truncate failure left the content whole, and the close failure came after truncating to
    // 2, so the file holds 01.
    EXPECT_EQ(TemporaryFolder::readFile(folder / "f"), "01");
}

}  // namespace

// Names are bytes on this system; these are no UTF-8 (Latin-1 "caf\xE9" beside
// the UTF-8 spelling of the same word, a folder ending in 0xFF).
TEST_F(LocalFileSystemTest, NamesThatAreNotUtf8ReachTheirOwnFiles) {
    // Two names that would be confused after a lossy UTF-8 decode must map to different tree
    // paths.
    const std::string latin = folder / "caf\xE9";
    const std::string utf8 = folder / "caf\xC3\xA9";
    TemporaryFolder::writeFile(latin, "latin-1");
    TemporaryFolder::writeFile(utf8, "utf-8");
    makeDirectory("dir\xFF");
    TemporaryFolder::writeFile(folder / "dir\xFF/inner\xE9", "x");

    std::map<std::string, Path> listed;  // native bytes -> listed path
    for (const Path& child : fs().listPaths(inTree())) {
        std::string bytes;
        // encode gives back the exact native bytes of each listed path, and these bytes key the
        // map.
        ASSERT_TRUE(FileNameEncoding::encode(fs().getNativePath(child), bytes));
        listed[bytes] = child;
    }
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(listed.count(latin), 1u);
    ASSERT_EQ(listed.count(utf8), 1u);
    ASSERT_EQ(listed.count(folder / "dir\xFF"), 1u);
    EXPECT_NE(listed[latin], listed[utf8]);

    EXPECT_EQ(readAll(listed[latin]), "latin-1");
    EXPECT_EQ(readAll(listed[utf8]), "utf-8");
    EXPECT_EQ(fs().getLength(listed[latin]), 7);
    EXPECT_TRUE(fs().isDirectory(listed[folder / "dir\xFF"]));
    EXPECT_EQ(fs().list(listed[folder / "dir\xFF"]).size(), 1u);

    // Deleting by the Latin-1 path removes only that file.
    fs().deleteFile(listed[latin]);
    EXPECT_FALSE(TemporaryFolder::exists(latin));
    EXPECT_EQ(TemporaryFolder::readFile(utf8), "utf-8");

    // A name made from such a text is created with the bytes it came from.
    Path created = inTree();
    // decode gives a text that encodes back to the same bytes, as the created file's name shows.
    created.appendChild(FileNameEncoding::decode("new\xE9"));
    fs().writeTextFile(created, String("text"), nullptr);
    EXPECT_EQ(TemporaryFolder::readFile(folder / "new\xE9"), "text");

    // deleteContents on the folder also removes the non-UTF-8 directory together with its content.
    fs().deleteContents(inTree());
    EXPECT_TRUE(fs().list(inTree()).empty());
}

// A text with a code point 0 or a stray surrogate has no bytes: it must not
// be cut short to the name of another file.
TEST_F(LocalFileSystemTest, PathsWithoutAByteFormReachNoFile) {
    TemporaryFolder::writeFile(folder / "victim", "keep");
    struct Case {
        int32_t codePoint;
        const char* error;
    };
    // Code point 0 fails with EINVAL and a lone surrogate fails with EILSEQ; only the tail of the
    // message is checked.
    const Case cases[] = {{0, ": Invalid argument"}, {0xD800, ": Invalid or incomplete multibyte or wide character"}};
    for (const Case& c : cases) {
        // The name is victim, then the code point, then x. A name cut short at the code point
        // would reach victim, which must stay untouched.
        StringBuilder name("victim");
        name.appendChar(c.codePoint);
        name << "x";
        Path file = inTree();
        file.appendChild(name.toString());
        const std::string message = failureOf([&] { fs().deleteFile(file); });
        EXPECT_EQ(message.substr(message.size() - std::string(c.error).size()), c.error) << message;
        EXPECT_NE(failureOf([&] { fs().writeTextFile(file, String("lost"), nullptr); }), "(no exception)");
        EXPECT_NE(failureOf([&] { fs().createInputStream(file, nullptr); }), "(no exception)");
        EXPECT_FALSE(fs().exists(file));
    }
    EXPECT_EQ(TemporaryFolder::readFile(folder / "victim"), "keep");
}

// While the deletion runs, another thread keeps exchanging a folder of the tree
// with a link to a folder outside it. Whatever the interleaving, the deletion may
// fail but must never remove anything outside the tree.
TEST_F(LocalFileSystemTest, AFolderSwappedForALinkDuringDeletionNeverLeadsOutside) {
    // The sentinels outside the tree show any escape. outside/f0 shares its name with files in the
    // tree, so a deletion that followed the link would remove it.
    makeDirectory("outside");
    makeDirectory("outside/inner");
    const std::vector<std::string> sentinels = {"outside/sentinel", "outside/inner/sentinel", "outside/f0"};
    for (const std::string& sentinel : sentinels) TemporaryFolder::writeFile(folder / sentinel, "keep");
    const std::string spare = folder / "spare";
    const std::string victim = folder / "tree/victim";

    for (int round = 0; round < 100; ++round) {
        makeDirectory("tree");
        makeDirectory("tree/victim");
        makeDirectory("tree/victim/inner");
        for (int i = 0; i < 4; ++i) {
            const std::string name = "f" + std::to_string(i);
            TemporaryFolder::writeFile(folder / ("tree/" + name), "");
            TemporaryFolder::writeFile(victim + "/" + name, "");
            TemporaryFolder::writeFile(victim + "/inner/" + name, "");
        }
        TemporaryFolder::writeFile(victim + "/sentinel", "");
        // spare is a link to outside, which the swapper keeps exchanging with tree/victim.
        ASSERT_EQ(::symlink((folder / "outside").c_str(), spare.c_str()), 0);

        std::atomic<bool> stop{false};
        // RENAME_EXCHANGE swaps both names in one step. Failures are ignored, and the loop simply
        // retries until stop is set.
        std::thread swapper([&] {
            while (!stop.load()) ::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, victim.c_str(), RENAME_EXCHANGE);
        });
        StringBuilder errors;
        // Errors go into the builder and are not checked; only the sentinels decide the outcome.
        fs().deleteRecursively(inTree("tree"), errors);
        stop.store(true);
        swapper.join();

        for (const std::string& sentinel : sentinels) {
            ASSERT_TRUE(TemporaryFolder::exists(folder / sentinel)) << sentinel << " in round " << round;
        }
        // Whatever is left, including the link wherever it ended up, is removed without following
        // links before the next round.
        removeTree(folder / "tree");
        removeTree(spare);
    }
}

TEST_F(LocalFileSystemTest, DeepTreesAreDeletedAndTooDeepOnesKeptWithOneLine) {
    // A chain of 128 levels below deep is removed. With 129 levels the limit is reached, the
    // failure is one line only, and the chain stays in place.
    makeChain(folder / "deep", 128);
    fs().deleteRecursively(inTree("deep"));
    EXPECT_FALSE(TemporaryFolder::exists(folder / "deep"));

    makeChain(folder / "deeper", 129);
    const std::string message = failureOf([&] { fs().deleteRecursively(inTree("deeper")); });
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 0) << message;
    EXPECT_NE(message.find(": Directory nesting deeper than 128 levels below " + inTree("deeper").getText().toUtf8()),
              std::string::npos)
        << message;
    EXPECT_TRUE(TemporaryFolder::exists(folder / "deeper/d"));
    removeTree(folder / "deeper");
}

// One failing step of the walk over tree/sub/file: each is reported with its
// line, and nothing is reported as deleted that is still there.
TEST_F(LocalFileSystemTest, EveryFailingStepOfTheTreeWalkIsReported) {
    using Call = FileSystemCalls::Call;
    struct Case {
        Call call;
        int error;
        int times;  // the top's own status check is the first status call
        const char* fixed;
        const char* failing;  // the entry the line names
        const char* systemFixed;
        const char* text;
        bool fileKept;
    };
    // times counts calls of one kind. With Status failing twice, the check of sub after the top's
    // own check fails, so sub is taken as a file and its deletion fails with EISDIR. With
    // RemoveDirectory failing once, sub stays, but its file was already removed.
    const Case cases[] = {
        {Call::OpenDirectory, EMFILE, 1, "Could not list contentns of ", "tree", "", "Too many open files", true},
        {Call::ListDirectory, EIO, 1, "Could not list contentns of ", "tree", "", "Input/output error", true},
        {Call::Status, EIO, 2, "Could not delete file ", "tree/sub", "Could not delete file ", "Is a directory", true},
        {Call::RemoveDirectory, EBUSY, 1, "Could not delete directory ", "tree/sub", "Could not delete directory ",
         "Device or resource busy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing + std::string(" ") + c.text);
        makeDirectory("tree");
        makeDirectory("tree/sub");
        TemporaryFolder::writeFile(folder / "tree/sub/file", "");
        FileSystemCalls::injectFailure(c.call, c.error, c.times);
        // The expected line is the fixed prefix and the tree path, then the system-level message
        // with the native path and error text; for listing failures that inner prefix is empty.
        EXPECT_EQ(failureOf([&] { fs().deleteRecursively(inTree("tree")); }),
                  c.fixed + inTree(c.failing).getText().toUtf8() + ": " + c.systemFixed + (folder / c.failing) + ": " +
                      c.text);
        EXPECT_EQ(TemporaryFolder::exists(folder / "tree/sub/file"), c.fileKept);
        EXPECT_TRUE(TemporaryFolder::exists(folder / "tree/sub"));
        // Cleared for each case so that the next case's count starts fresh.
        FileSystemCalls::clearInjectedFailures();
        removeTree(folder / "tree");
    }
    // A folder that is not there has no contents to fail on.
    EXPECT_EQ(failureOf([&] { fs().deleteContents(inTree("missing")); }), "(no exception)");
}

TEST_F(LocalFileSystemTest, WalkCallsRefuseNamesThatLeaveTheirDirectory) {
    makeDirectory("dir");
    TemporaryFolder::writeFile(folder / "keep", "keep");
    // Walk calls take one plain name relative to an open directory. Names that leave it, name the
    // directory itself or nest further are refused with EINVAL, and so is an empty name.
    FileSystemCalls::DirectoryHandle directory = FileSystemCalls::kNoDirectory;
    ASSERT_EQ(FileSystemCalls::openDirectory(String((folder / "dir").c_str()), false, directory), 0);
    for (const char* name : {"..", ".", "../keep", "a/b"}) {
        SCOPED_TRACE(name);
        FileSystemCalls::EntryStatus status;
        FileSystemCalls::DirectoryHandle child = FileSystemCalls::kNoDirectory;
        EXPECT_EQ(FileSystemCalls::removeChildFile(directory, String(name)), EINVAL);
        EXPECT_EQ(FileSystemCalls::removeChildDirectory(directory, String(name)), EINVAL);
        EXPECT_EQ(FileSystemCalls::childStatus(directory, String(name), status), EINVAL);
        EXPECT_EQ(FileSystemCalls::openChildDirectory(directory, String(name), child), EINVAL);
    }
    EXPECT_EQ(FileSystemCalls::removeChildFile(directory, String()), EINVAL);
    FileSystemCalls::closeDirectory(directory);
    // The refused names removed nothing outside or inside dir.
    EXPECT_EQ(TemporaryFolder::readFile(folder / "keep"), "keep");
    EXPECT_TRUE(TemporaryFolder::exists(folder / "dir"));
}
