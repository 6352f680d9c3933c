// FileStreamWithCloseMethod: the preset file stream's reads and writes at the end of a file and
// after close, its result counts, 64-bit positions and the close failure, and its opener.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/core/Exception.h"
#include "base/core/FileNameEncoding.h"
#include "base/core/platform/FileSystemCalls.h"
#include "support/FifoReaderProbe.h"
#include "support/TemporaryFolder.h"
#include "vst3/FileStreamWithCloseMethod.h"

namespace zelvor_test {
namespace {

using namespace Steinberg;

// Opens the file with fopen in the given mode and hands the FILE to a new stream, throwing when
// fopen fails; the stream starts with one reference, which each test gives back with release.
FileStreamWithCloseMethod* openStream(const std::string& path, const char* mode)
{
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr)
        throw std::runtime_error("cannot open " + path);
    return new FileStreamWithCloseMethod(file, base::core::String(path.c_str()));
}

TEST(FileStreamWithCloseMethod, ReadsToTheEndWithThePartialCountAndRefusesOnceClosed)
{
    TemporaryFolder folder;
    TemporaryFolder::writeFile(folder / "five", "12345");
    // The count is taken before opening, so the checks compare against whatever streams are
    // already alive rather than against zero.
    const int32_t live = FileStreamWithCloseMethod::liveCount();
    FileStreamWithCloseMethod* stream = openStream(folder / "five", "rb");
    EXPECT_EQ(FileStreamWithCloseMethod::liveCount(), live + 1);

    char buffer[16] = {};
    int32 got = -7;
    // A read of 0 bytes succeeds without touching the result, which is why got was primed with -7.
    EXPECT_EQ(kResultOk, stream->read(buffer, 0, &got));
    EXPECT_EQ(-7, got) << "a count of 0 leaves the result alone";
    EXPECT_EQ(kResultOk, stream->read(buffer, 2, &got));
    EXPECT_EQ(2, got);
    // The file holds five bytes and two are gone, so asking for 10 yields the remaining 3 and
    // kResultFalse because fewer bytes came than were asked.
    EXPECT_EQ(kResultFalse, stream->read(buffer + 2, 10, &got));
    EXPECT_EQ(3, got) << "the bytes up to the end";
    // Primed again so that the 0 below can only have been written by the read at the end of the
    // file.
    got = -7;
    EXPECT_EQ(kResultFalse, stream->read(buffer + 5, 10, &got));
    EXPECT_EQ(0, got) << "nothing left is a count of 0, never a stale value";
    EXPECT_EQ(std::string(buffer, 5), "12345");

    int64 position = -1;
    EXPECT_EQ(kResultOk, stream->seek(1, IBStream::kIBSeekSet, &position));
    EXPECT_EQ(1, position);
    EXPECT_EQ(kResultOk, stream->tell(&position));
    EXPECT_EQ(1, position);
    // While the stream is open, a null out-pointer is refused with kInvalidArgument rather than
    // with kResultFalse.
    EXPECT_EQ(kInvalidArgument, stream->tell(nullptr));
    EXPECT_EQ(kInvalidArgument, stream->seek(0, 7, nullptr));

    void* face = nullptr;
    // A successful queryInterface hands back the stream's IBStream pointer and adds a reference,
    // which the release below returns.
    EXPECT_EQ(kResultOk, stream->queryInterface(IBStream::iid, &face));
    EXPECT_EQ(face, static_cast<IBStream*>(stream));
    stream->release();
    // For an interface the stream does not offer, the out-pointer is cleared even though it still
    // held the stream from the call above.
    EXPECT_EQ(kNoInterface, stream->queryInterface(FUID(1, 2, 3, 4).toTUID(), &face));
    EXPECT_EQ(face, nullptr);

    // After close, every operation below answers kResultFalse, and the stream object stays alive
    // until its last release.
    stream->close();
    EXPECT_FALSE(stream->isOpen());
    stream->close();  // a second close does nothing
    EXPECT_EQ(kResultFalse, stream->read(buffer, 1, &got));
    EXPECT_EQ(kResultFalse, stream->write(buffer, 1, &got));
    EXPECT_EQ(kResultFalse, stream->seek(0, IBStream::kIBSeekSet, &position));
    EXPECT_EQ(kResultFalse, stream->tell(&position));
    // A result of 0 shows that the reference from openStream was the last one, so the object is
    // deleted and the live count falls back.
    EXPECT_EQ(0u, stream->release());
    EXPECT_EQ(FileStreamWithCloseMethod::liveCount(), live);
}

TEST(FileStreamWithCloseMethod, PositionsBeyondTwoGibibytesAreReached)
{
    TemporaryFolder folder;
    const std::string path = folder / "sparse";
    TemporaryFolder::writeFile(path, "");
    // The value is 2147483648 + 10 = 2147483658.
    const int64 beyond = (int64{1} << 31) + 10;  // past what a 32-bit offset can name
    // Grows the empty file to beyond + 4 = 2147483662 bytes without writing data, so the seek and
    // write below land inside the file.
    ASSERT_EQ(0, ::truncate(path.c_str(), beyond + 4));
    FileStreamWithCloseMethod* stream = openStream(path, "r+b");
    int64 position = 0;
    ASSERT_EQ(kResultOk, stream->seek(beyond, IBStream::kIBSeekSet, &position));
    EXPECT_EQ(beyond, position);
    char data[4] = {'a', 'b', 'c', 'd'};
    int32 done = 0;
    EXPECT_EQ(kResultOk, stream->write(data, 4, &done));
    EXPECT_EQ(4, done);
    // Seeking 4 back from the end gives 2147483662 - 4 = beyond, which shows that positions
    // relative to the end are also 64-bit.
    ASSERT_EQ(kResultOk, stream->seek(-4, IBStream::kIBSeekEnd, &position));
    EXPECT_EQ(beyond, position);
    char back[4] = {};
    EXPECT_EQ(kResultOk, stream->read(back, 4, &done));
    EXPECT_EQ(std::string(back, 4), "abcd");
    stream->close();
    stream->release();
}

TEST(FileStreamWithCloseMethod, AFailedCloseIsReportedWithThePathAndErrno)
{
    // /dev/full takes the bytes into the C runtime's buffer and refuses them when it is flushed.
    FileStreamWithCloseMethod* stream = openStream("/dev/full", "wb");
    // The 16 bytes fit into the C runtime's buffer, so the write reports success and the failure
    // only appears at close.
    char data[16] = {};
    int32 done = 0;
    EXPECT_EQ(kResultOk, stream->write(data, sizeof data, &done));
    try {
        // Closing flushes the buffer; the refused flush must come back as an IOException that
        // carries the path and errno.
        stream->close();
        ADD_FAILURE() << "the close failure was lost";
    } catch (const base::core::IOException& failure) {
        EXPECT_EQ(failure.getMessage().toUtf8(), "Could not close /dev/full: errno = 28");
    }
    // Even though close threw, the stream counts as closed, so release below does not attempt to
    // close the file again.
    EXPECT_FALSE(stream->isOpen()) << "the handle is forgotten after a failed close";
    stream->release();
}

// The opener takes names as the file system gives them (bytes that are no UTF-8 included) and
// never waits: a FIFO that nobody else opens is refused.
TEST(FileStreamWithCloseMethod, TheOpenerReachesEveryNameAndNeverWaits)
{
    TemporaryFolder folder;
    // The byte 0xE9 alone is not valid UTF-8, so the name can only be reached through
    // FileNameEncoding::decode.
    const std::string latin1 = folder / "caf\xE9.vstpreset";  // not UTF-8
    TemporaryFolder::writeFile(latin1, "preset");
    // The probe creates a FIFO, and its returnsWithin check reports whether the opener returned
    // instead of blocking on a FIFO that has no writer.
    const FifoReaderProbe fifo(folder / "fifo.vstpreset");
    const struct
    {
        const char* what;
        base::core::String path;
        int error;
    } cases[] = {
        {"a name that is no UTF-8", base::core::FileNameEncoding::decode(latin1.c_str()), 0},
        {"a FIFO", base::core::String(fifo.path().c_str()), base::core::FileSystemCalls::kNotARegularFile},
        {"a folder", base::core::String(folder.path().c_str()), EISDIR},
        {"a missing file", base::core::String((folder / "none").c_str()), ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int error = -1;
        FILE* file = nullptr;
        // Each open runs under the probe's time check, so an opener that waited on the FIFO would
        // fail this expectation instead of hanging the test.
        EXPECT_TRUE(fifo.returnsWithin([&] { file = FileStreamWithCloseMethod::openForReading(c.path, error); }));
        EXPECT_EQ(c.error, error);
        // A file comes back exactly when the expected error is 0; every other case leaves file
        // null and reports its error code.
        EXPECT_EQ(c.error == 0, file != nullptr);
        if (file != nullptr) {
            char bytes[8] = {};
            EXPECT_EQ(6u, std::fread(bytes, 1, sizeof bytes, file));
            EXPECT_EQ("preset", std::string(bytes, 6));
            std::fclose(file);
        }
    }
    // kNotARegularFile has its own text, while a plain errno is rendered as "errno = " followed by
    // the number.
    EXPECT_EQ("Not a regular file",
              FileStreamWithCloseMethod::openErrorText(base::core::FileSystemCalls::kNotARegularFile).toUtf8());
    EXPECT_EQ("errno = 2", FileStreamWithCloseMethod::openErrorText(ENOENT).toUtf8());
}

}  // namespace
}  // namespace zelvor_test
