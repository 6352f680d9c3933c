// The undo writer thread and crash safety: a child process records changes and is killed with
// SIGKILL at points chosen by a table of seeds, after which the history opens with a prefix of
// the recorded states and never with a damaged one; a child that ends normally leaves every
// state in its file; stopping the writer writes what is still queued (with a bound); a history
// whose file cannot be written goes on in memory.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/tests/support/ChildMode.h"
#include "host/PluginHost.h"
#include "support/TestPluginFormat.h"
#include "support/UndoTestFixture.h"
#include "undo/SetParameterValueChange.h"

extern char** environ;

using base::core::SmartPtr;
using base::core::String;

namespace {

// The value that state id carries as its redo value: exact in binary.
double valueOf(int32_t id)
{
    return id / 4096.0;
}

// Records count parameter changes (state k sets Gain to valueOf(k)) as fast as the main thread
// can make them, without waiting for the disk.
void recordChanges(PluginUndoHistory& history, int32_t firstId, int32_t count, int pauseMicros)
{
    for (int32_t id = firstId; id < firstId + count; ++id) {
        history.recordParameterChange(1, valueOf(id), valueOf(id - 1));
        history.endUndoableChange();
        if (pauseMicros > 0)
            ::usleep(static_cast<useconds_t>(pauseMicros));
    }
}

// The records of a history file, checked one by one: a chain 1 <- 2 <- ... with the values
// recordChanges wrote. Returns how many there are; fails the test on any other content.
int32_t checkRecords(const std::vector<uint8_t>& bytes)
{
    base::core::MemoryInputStream in(bytes.data(), bytes.size(), nullptr, base::core::BigEndian);
    int32_t count = 0;
    while (in.getPosition() < in.getLength()) {
        SmartPtr<PluginUndoStateData> record(new PluginUndoStateData);
        record->read(in);
        ++count;
        EXPECT_EQ(record->id, count);
        EXPECT_EQ(record->previousId, count - 1);
        if (count > 1) {
            auto* change = dynamic_cast<SetParameterValueChange*>(record->change.get());
            EXPECT_NE(change, nullptr);
            if (change != nullptr) {
                EXPECT_EQ(change->redoValue, valueOf(count));
            }
        }
    }
    return count;
}

}  // namespace

// argv: history path, number of changes (0: until killed).
ZELVOR_CHILD_MODE(undoRecorder)
{
    if (argc < 2)
        return 2;
    const int32_t count = std::atoi(argv[1]);
    static TestPluginApi api;
    int result = 0;
    {
        SmartPtr<PluginHost> host = PluginHost::create(false);
        host->initPlatform();
        SmartPtr<Plugin> plugin = api.loadPlugin(host.get(), "/test/TestModule.clap");
        SmartPtr<UndoTestInstance> instance(new UndoTestInstance(host.get(), 1, plugin));
        instance->scriptedParameters = {{0, 1, "Gain", 0.5, 0.5}};
        instance->initUndoHistory(String(argv[0]));
        PluginUndoHistory* history = instance->getUndoHistory();
        if (history == nullptr) {
            result = 3;
        } else if (count > 0) {
            recordChanges(*history, 2, count, 0);
        } else {
            for (int32_t id = 2;; id += 50)
                recordChanges(*history, id, 50, 100);
        }
        // The exit path: everything queued reaches the file before the process ends.
        if (!PluginUndoHistory::drainWriterThread())
            result = 4;
    }
    return result;
}

namespace {

class PluginUndoWriterConcurrencyTest : public UndoTestFixture
{
protected:
    pid_t spawn(const std::vector<std::string>& argv)
    {
        std::vector<char*> pointers;
        for (const std::string& a : argv)
            pointers.push_back(const_cast<char*>(a.c_str()));
        pointers.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ), 0);
        return pid;
    }
    int64_t fileSize()
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
};

}  // namespace

TEST_F(PluginUndoWriterConcurrencyTest, AKilledRecorderLeavesAPrefixOfItsStates)
{
    // Seeds pick how long after the first records the child is killed, in 0.1 ms steps.
    const std::vector<unsigned> seeds = {1, 7, 42, 99, 1234, 31337};
    for (unsigned seed : seeds) {
        SCOPED_TRACE(seed);
        ::unlink(path.c_str());
        const pid_t pid =
            spawn(zelvor_test::ChildMode::commandFor("undoRecorder", {path, "0"}));
        // Wait (bounded) for the first records, then a seeded moment more.
        for (int i = 0; i < 5000 && fileSize() < 200; ++i)
            ::usleep(1000);
        std::srand(seed);
        ::usleep(static_cast<useconds_t>(100 * (std::rand() % 300)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));

        ASSERT_NE(open(), nullptr);
        const std::vector<int32_t> loaded = ids();
        ASSERT_GE(loaded.size(), 2u);
        for (size_t i = 0; i < loaded.size(); ++i)
            EXPECT_EQ(loaded[i], static_cast<int32_t>(i + 1));
        history = nullptr;
        instance = makeInstance();
        // The file now holds exactly those records, each sound.
        EXPECT_EQ(checkRecords(readFile()), static_cast<int32_t>(loaded.size()));
    }
}

TEST_F(PluginUndoWriterConcurrencyTest, ARecorderThatExitsNormallyLeavesEveryState)
{
    const int code =
        zelvor_test::ChildMode::runAndWait(zelvor_test::ChildMode::commandFor("undoRecorder", {path, "300"}));
    ASSERT_EQ(code, 0);
    EXPECT_EQ(checkRecords(readFile()), 301);
}

TEST_F(PluginUndoWriterConcurrencyTest, StoppingTheWriterWritesWhatIsQueued)
{
    ASSERT_NE(open(), nullptr);
    recordChanges(*history, 2, 200, 0);
    ASSERT_TRUE(PluginUndoHistory::stopWriterThread());
    EXPECT_EQ(checkRecords(readFile()), 201);
    // A task after the stop starts a new writer; the file stays one sequence.
    recordChanges(*history, 202, 5, 0);
    EXPECT_EQ(checkRecords(readFile()), 206);
}

TEST_F(PluginUndoWriterConcurrencyTest, AWriterThatDoesNotFinishInTimeIsReportedAndLeftToFinish)
{
    ASSERT_NE(open(), nullptr);
    base::core::Semaphore gate(0);
    history->runOnUndoWriterThread([&gate] { gate.acquire(); });
    recordChanges(*history, 2, 3, 0);
    EXPECT_FALSE(PluginUndoHistory::stopWriterThread(20));
    gate.release();
    // The abandoned writer finishes its queue; the next stop joins it.
    for (int i = 0; i < 5000 && checkRecords(readFile()) < 4; ++i)
        ::usleep(1000);
    EXPECT_TRUE(PluginUndoHistory::stopWriterThread());
    EXPECT_EQ(checkRecords(readFile()), 4);
}

TEST_F(PluginUndoWriterConcurrencyTest, AnUnwritableFileKeepsTheHistoryInMemory)
{
    std::ofstream(folder / "blocker") << "a file where the folder should be";
    path = folder / "blocker/history.undo";
    ASSERT_NE(open(), nullptr);
    userEdit(1, 0.6);
    userEdit(1, 0.7);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3}));
    // No record can be read back: the restore fails and leaves the plug-in in no known state;
    // recording goes on, the next change becoming a new root.
    EXPECT_FALSE(restore(2));
    EXPECT_EQ(history->getCurrentState(), nullptr);
    takeQueued();
    userEdit(2, 0.4);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(history->getRootStates().size(), 2u);
    EXPECT_EQ(fileSize(), -1);
}

TEST_F(PluginUndoWriterConcurrencyTest, AppendsAfterTheIdleCloseContinueTheFile)
{
    ASSERT_NE(open(), nullptr);
    userEdit(1, 0.6);
    clock.advanceMillis(100);
    userEdit(1, 0.7);
    clock.advanceMillis(5000);
    history->onIdle();  // closes the file
    userEdit(1, 0.8);
    // State 4 is read back at the offset its append stored, after the close and reopen.
    ASSERT_TRUE(restore(1));
    ASSERT_TRUE(restore(4));
    EXPECT_EQ(values(), (std::vector<double>{0.8, 0.0}));
    history = nullptr;
    instance = makeInstance();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(PluginUndoWriterConcurrencyTest, QueuedFileWorkOutlivesItsInstance)
{
    // The writer is held up while the instance goes; its tasks then fail to write and log
    // under the instance's category, which they carry themselves (ASan reports any touch of the
    // freed instance).
    std::ofstream(folder / "blocker") << "a file where the folder should be";
    path = folder / "blocker/history.undo";
    ASSERT_NE(open(), nullptr);
    base::core::Semaphore gate(0);
    history->runOnUndoWriterThread([&gate] { gate.acquire(); });
    userEdit(1, 0.6);
    clock.advanceMillis(5000);
    history->onIdle();  // queues the close as well
    history = nullptr;
    instance = nullptr;
    gate.release();
    EXPECT_TRUE(PluginUndoHistory::stopWriterThread());
    EXPECT_EQ(fileSize(), -1);
}
