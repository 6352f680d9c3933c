#pragma once
// Runs a reader (or writer) of a named file against a FIFO that nobody else opens. A blocking
// open waits for the other end for ever; the probe gives it a deadline instead of hanging the
// test, and on expiry opens and closes both ends of the FIFO, so that the stuck open returns
// (a reader then meets the end of the data) and the thread can be joined. Test code only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace zelvor_test {

class FifoReaderProbe {
public:
    // Makes the FIFO at path (mode 0600); throws when that fails.
    explicit FifoReaderProbe(std::string path) : mPath(std::move(path)) {
        if (::mkfifo(mPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + mPath);
    }

    const std::string& path() const { return mPath; }

    // Runs read() on a thread of its own; true when it returned within the deadline. read
    // catches what it expects itself; whatever else it throws reaches the caller.
    template <typename Read>
    bool returnsWithin(Read read, std::chrono::seconds deadline = std::chrono::seconds(30)) const {
        std::packaged_task<void()> task(read);
        std::future<void> done = task.get_future();
        std::thread reader(std::move(task));
        const bool prompt = done.wait_for(deadline) == std::future_status::ready;
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            // A reader and a writer that come and go release an open that waits for either.
            const int reader = ::open(mPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const int writer = ::open(mPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            if (reader >= 0) ::close(reader);
        }
        reader.join();
        done.get();
        return prompt;
    }

private:
    std::string mPath;
};

}  // namespace zelvor_test
