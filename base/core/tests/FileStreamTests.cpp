#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "base/core/EndianMode.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/FileSystemCalls.h"
#include "support/ChildMode.h"
#include "support/FifoReaderProbe.h"
#include "support/TemporaryFolder.h"

using base::core::BigEndian;
using base::core::FileInputStream;
using base::core::FileOutputStream;
using base::core::FileSystemCalls;
using base::core::IOException;
using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using zelvor_test::ChildMode;
using zelvor_test::FifoReaderProbe;
using zelvor_test::TemporaryFolder;

namespace {

using Call = FileSystemCalls::Call;

template <typename Operation>
std::string failureOf(Operation operation) {
    try {
        operation();
    } catch (const IOException& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

String native(const std::string& path) { return String(path.c_str()); }

SmartPtr<OutputStream> create(const std::string& path, bool append, uint64_t bufferSize = 4096) {
    return FileOutputStream::create(native(path), append, nullptr, bufferSize, BigEndian);
}

class FileStreamTest : public testing::Test {
protected:
    ~FileStreamTest() override { FileSystemCalls::clearInjectedFailures(); }

    SmartPtr<FileInputStream> openTenBytes() {
        TemporaryFolder::writeFile(folder / "ten", "0123456789");
        return SmartPtr<FileInputStream>(new FileInputStream(native(folder / "ten"), nullptr));
    }

    TemporaryFolder folder;
};

TEST_F(FileStreamTest, InputOnAMissingFileFailsInItsConstructor) {
    EXPECT_EQ(failureOf([&] { FileInputStream stream(native(folder / "none"), nullptr); }),
              "Could not open file for random access: " + (folder / "none") + ": No such file or directory");
    EXPECT_EQ(failureOf([&] { FileInputStream stream(native(folder.path()), nullptr); }),
              "Could not open file for random access: " + folder.path() + ": Is a directory");
}

// Every reader of a named file opens through FileInputStream: what is no regular file is
// refused at once, and a FIFO that nobody writes to never makes it wait.
TEST_F(FileStreamTest, AFifoOrADeviceIsRefusedWithoutWaiting) {
    const FifoReaderProbe fifo(folder / "fifo");
    const std::string notRegular = ": Not a regular file";
    using base::core::LocalFileSystem;
    const auto inTree = [](const std::string& path) { return LocalFileSystem::fromNativePath(native(path)); };
    const struct {
        const char* what;
        std::function<void()> read;
        std::string expected;
    } cases[] = {
        {"stream on a FIFO", [&] { FileInputStream stream(native(fifo.path()), nullptr); },
         "Could not open file for random access: " + fifo.path() + notRegular},
        {"stream on a device", [&] { FileInputStream stream(native("/dev/zero"), nullptr); },
         "Could not open file for random access: /dev/zero" + notRegular},
        {"file system stream on a FIFO",
         [&] { LocalFileSystem::instance.createInputStream(inTree(fifo.path()), nullptr); },
         "Could not open file for random access: " + fifo.path() + notRegular},
        {"copy of a FIFO",
         [&] { LocalFileSystem::instance.copyFile(inTree(fifo.path()), inTree(folder / "copy")); },
         "Could not open file for random access: " + fifo.path() + notRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string failure;
        EXPECT_TRUE(fifo.returnsWithin([&] { failure = failureOf(c.read); }));
        EXPECT_EQ(failure, c.expected);
    }
    EXPECT_FALSE(TemporaryFolder::exists(folder / "copy"));
    // Output to a FIFO without a reader fails at once instead of waiting for one.
    std::string output;
    EXPECT_TRUE(fifo.returnsWithin([&] { output = failureOf([&] { create(fifo.path(), false); }); }));
    EXPECT_EQ(output, "Could not open file \"" + fifo.path() + "\" for writing: No such device or address");
    // A regular file reached through a link still opens.
    SmartPtr<FileInputStream> direct = openTenBytes();
    ASSERT_EQ(::symlink((folder / "ten").c_str(), (folder / "link").c_str()), 0);
    FileInputStream linked(native(folder / "link"), nullptr);
    EXPECT_EQ(linked.readByte(), '0');
}

TEST_F(FileStreamTest, InputHasRandomAccess) {
    SmartPtr<FileInputStream> in = openTenBytes();
    EXPECT_TRUE(in->hasPosition() && in->hasLength() && in->canSeek());
    EXPECT_EQ(in->getLength(), 10u);
    char buffer[100];
    EXPECT_EQ(in->read(buffer, sizeof buffer), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(in->read(buffer, sizeof buffer), 0u);

    in->seek(4);
    EXPECT_EQ(in->getPosition(), 4u);
    EXPECT_EQ(in->readByte(), '4');
    in->skip(2);
    EXPECT_EQ(in->readByte(), '7');
    in->skip(100);  // past the end is allowed
    EXPECT_EQ(in->read(buffer, 1), 0u);
}

TEST_F(FileStreamTest, ClosedInputRefusesEverythingButEmptyReads) {
    SmartPtr<FileInputStream> in = openTenBytes();
    in->close();
    in->close();  // the second does nothing
    char byte = 0;
    EXPECT_EQ(in->read(&byte, 0), 0u);
    EXPECT_EQ(failureOf([&] { in->read(&byte, 1); }), "File is not open");
    EXPECT_EQ(failureOf([&] { in->skip(0); }), "File is not open");
    EXPECT_EQ(failureOf([&] { in->getPosition(); }), "File is not open");
    EXPECT_EQ(failureOf([&] { in->getLength(); }), "File is not open");
    EXPECT_EQ(failureOf([&] { in->seek(0); }), "File is not open");
}

TEST_F(FileStreamTest, InputSystemFailuresHaveFixedMessages) {
    SmartPtr<FileInputStream> in = openTenBytes();
    char byte = 0;
    const struct {
        Call call;
        std::function<void()> operation;
        const char* message;
    } cases[] = {
        {Call::Read, [&] { in->read(&byte, 1); }, "ReadFile() failed"},
        {Call::Seek, [&] { in->skip(1); }, "Error skipping bytes in file"},
        {Call::Seek, [&] { in->getPosition(); }, "Could not get current file position"},
        {Call::Size, [&] { in->getLength(); }, "Could not get length of file"},
        {Call::Seek, [&] { in->seek(1); }, "Error seeking to position in file"},
    };
    for (const auto& c : cases) {
        FileSystemCalls::injectFailure(c.call, EIO);
        EXPECT_EQ(failureOf(c.operation), c.message);
    }
    // A failed close is logged, never thrown.
    FileSystemCalls::injectFailure(Call::Close, EIO);
    EXPECT_EQ(failureOf([&] { in->close(); }), "(no exception)");
    EXPECT_EQ(failureOf([&] { in->getLength(); }), "File is not open");
}

TEST_F(FileStreamTest, CreateEmptiesOrAppends) {
    TemporaryFolder::writeFile(folder / "f", std::string(100, 'x'));
    create(folder / "f", false)->close();
    EXPECT_EQ(TemporaryFolder::readFile(folder / "f"), "");

    TemporaryFolder::writeFile(folder / "f", std::string(100, 'x'));
    SmartPtr<OutputStream> out = create(folder / "f", true);
    out->write("12345", 5);
    out->close();
    EXPECT_EQ(TemporaryFolder::readFile(folder / "f"), std::string(100, 'x') + "12345");
}

TEST_F(FileStreamTest, WritesBigEndian) {
    SmartPtr<OutputStream> out = create(folder / "int", false);
    out->writeInt32(1);
    out->writeInt16(0x0203);
    out->close();
    EXPECT_EQ(TemporaryFolder::readFile(folder / "int"), std::string("\0\0\0\1\2\3", 6));
}

TEST_F(FileStreamTest, CreateDoesNotMakeDirectories) {
    const std::string path = folder / "missing/f";
    EXPECT_EQ(failureOf([&] { create(path, false); }),
              "Could not open file \"" + path + "\" for writing: No such file or directory");
    EXPECT_EQ(failureOf([&] { create(path, true); }),
              "Could not open file \"" + path + "\" for writing: No such file or directory");
}

TEST_F(FileStreamTest, OutputFailuresAndTheClosedState) {
    SmartPtr<FileOutputStream> out(new FileOutputStream(native(folder / "f"), nullptr, BigEndian));
    EXPECT_EQ(failureOf([&] { out->write("x", 0); }), "File output is no longer open");
    out->open(false);

    FileSystemCalls::injectFailure(Call::Write, ENOSPC);
    EXPECT_EQ(failureOf([&] { out->write("abc", 3); }),
              "Error writing to file \"" + (folder / "f") + "\": No space left on device");
    FileSystemCalls::injectFailure(Call::Sync, EIO);
    EXPECT_EQ(failureOf([&] { out->sync(); }), "Error flushing file output: Input/output error");
    out->writeByte('z');
    out->sync();
    FileSystemCalls::injectFailure(Call::Close, EIO);
    EXPECT_EQ(failureOf([&] { out->close(); }), "Error closing file: Input/output error");
    EXPECT_EQ(failureOf([&] { out->close(); }), "(no exception)");
    EXPECT_EQ(failureOf([&] { out->write("x", 1); }), "File output is no longer open");
    EXPECT_EQ(failureOf([&] { out->flush(); }), "File output is no longer open");
    EXPECT_EQ(failureOf([&] { out->sync(); }), "File output is no longer open");
    EXPECT_EQ(TemporaryFolder::readFile(folder / "f"), "z");
}

TEST_F(FileStreamTest, ADroppedStreamClosesItsFile) {
    {
        SmartPtr<OutputStream> out = create(folder / "f", false, 0);
        out->write("kept", 4);
    }
    EXPECT_EQ(TemporaryFolder::readFile(folder / "f"), "kept");
}

// Two streams appending to one file take turns: each record lands at the end
// as it is then, so none overwrites another.
TEST_F(FileStreamTest, AppendingStreamsNeverOverwriteEachOther) {
    create(folder / "log", true)->close();
    SmartPtr<OutputStream> first = create(folder / "log", true);
    SmartPtr<OutputStream> second = create(folder / "log", true);
    first->print("first 1\n");
    first->flush();
    second->print("second 1\n");
    second->flush();
    first->print("first 2\n");
    first->close();
    second->close();
    EXPECT_EQ(TemporaryFolder::readFile(folder / "log"), "first 1\nsecond 1\nfirst 2\n");
}

// Appends count records "<tag> <n>\n" to the file, each flushed on its own.
ZELVOR_CHILD_MODE(appendRecords) {
    if (argc != 3) return 2;
    SmartPtr<OutputStream> out = create(argv[0], true);
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        base::core::StringBuilder record;
        record << argv[1] << " " << i << "\n";
        out->print(record.toString());
        out->flush();
    }
    out->close();
    return 0;
}

TEST_F(FileStreamTest, TwoProcessesAppendingLoseNoRecord) {
    const std::string log = folder / "shared.log";
    constexpr int kRecords = 2000;
    int exitA = -1, exitB = -1;
    std::thread a([&] { exitA = ChildMode::runAndWait(ChildMode::commandFor("appendRecords", {log, "A", "2000"})); });
    std::thread b([&] { exitB = ChildMode::runAndWait(ChildMode::commandFor("appendRecords", {log, "B", "2000"})); });
    a.join();
    b.join();
    ASSERT_EQ(exitA, 0);
    ASSERT_EQ(exitB, 0);

    const std::string content = TemporaryFolder::readFile(log);
    int nextA = 0, nextB = 0;
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = content.substr(start, end - start);
        if (line == "A " + std::to_string(nextA)) {
            ++nextA;
        } else {
            ASSERT_EQ(line, "B " + std::to_string(nextB)) << "damaged record";
            ++nextB;
        }
        start = end + 1;
    }
    EXPECT_EQ(nextA, kRecords);
    EXPECT_EQ(nextB, kRecords);
}

// Opens the file through the base library's opener named by argv[1] ("read", "write" or
// "truncate"), with the lease wait set to argv[2] milliseconds when given; the exit code is
// the open's error number (0 when it opened).
ZELVOR_CHILD_MODE(openUnderLease) {
    if (argc < 2) return 100;
    if (argc > 2) FileSystemCalls::setLeaseBreakWait(std::atoll(argv[2]));
    const String path = native(argv[0]);
    const std::string how = argv[1];
    int error = 0;
    FileSystemCalls::FileHandle handle = FileSystemCalls::kNoFile;
    if (how == "read") {
        error = FileSystemCalls::openForReading(path, handle);
    } else if (how == "write") {
        error = FileSystemCalls::openForWriting(path, true, handle);
    } else {
        FileSystemCalls::Call failedCall = Call::TruncateOpen;
        error = FileSystemCalls::truncate(path, 1, failedCall);
    }
    if (handle != FileSystemCalls::kNoFile) FileSystemCalls::close(handle);
    return error >= 0 && error < 100 ? error : 101;
}

// A lease this process holds on a file of its own, as Samba or an NFS server holds one on a
// file a client has open. Its break is told by SIGIO, which is ignored meanwhile (its default
// action ends the process); the break is seen through F_GETLEASE instead, which names the kind
// the lease is being broken to while the break lasts.
class LeaseHolder {
public:
    LeaseHolder(const std::string& path, int type) : mType(type) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &mPrevious);
        // A read lease needs a descriptor opened for reading only, a write lease one for writing.
        mFile = ::open(path.c_str(), (type == F_RDLCK ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (mFile < 0 || ::fcntl(mFile, F_SETLEASE, type) != 0) mRefusal = std::strerror(errno);
    }
    ~LeaseHolder() {
        if (mFile >= 0) ::close(mFile);
        ::sigaction(SIGIO, &mPrevious, nullptr);
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    // Empty when the lease is held; else why it could not be taken.
    const std::string& refusal() const { return mRefusal; }
    // True once another process's open has started the lease's break.
    bool waitForBreak(std::chrono::seconds deadline) const {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (::fcntl(mFile, F_GETLEASE) == mType) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void release() { ::fcntl(mFile, F_SETLEASE, F_UNLCK); }

private:
    int mType;
    int mFile = -1;
    std::string mRefusal;
    struct sigaction mPrevious {};
};

// Another process's open of a regular file under a lease waits until the holder gives the lease
// up, as a blocking open did, instead of failing with EAGAIN; a lease never given up ends the
// wait after its bound. (A FIFO is still refused at once: AFifoOrADeviceIsRefusedWithoutWaiting.)
TEST_F(FileStreamTest, AnOpenWaitsForALeaseToBeGivenUp) {
    const struct {
        const char* what;
        int lease;
        const char* open;
    } cases[] = {
        {"writing breaks a read lease", F_RDLCK, "write"},
        {"truncating breaks a read lease", F_RDLCK, "truncate"},
        {"reading breaks a write lease", F_WRLCK, "read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "leased";
        TemporaryFolder::writeFile(path, "old");
        LeaseHolder holder(path, c.lease);
        if (!holder.refusal().empty()) GTEST_SKIP() << "F_SETLEASE is refused here: " << holder.refusal();
        std::future<int> opened = std::async(std::launch::async, [&] {
            return ChildMode::runAndWait(ChildMode::commandFor("openUnderLease", {path, c.open}));
        });
        ASSERT_TRUE(holder.waitForBreak(std::chrono::seconds(30))) << "the child's open never reached the lease";
        // The open started the break and now waits for it: it cannot end while the lease is held.
        EXPECT_EQ(opened.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        holder.release();
        EXPECT_EQ(opened.get(), 0) << "the open failed with that error number after the lease went";
    }
    {
        SCOPED_TRACE("a lease that is never given up");
        const std::string path = folder / "held";
        TemporaryFolder::writeFile(path, "old");
        LeaseHolder holder(path, F_RDLCK);
        ASSERT_EQ(holder.refusal(), "");
        EXPECT_EQ(ChildMode::runAndWait(ChildMode::commandFor("openUnderLease", {path, "write", "200"})), EAGAIN);
        EXPECT_EQ(TemporaryFolder::readFile(path), "old");
    }
}

}  // namespace
