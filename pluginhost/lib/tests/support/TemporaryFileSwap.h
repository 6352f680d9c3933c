#pragma once
// Wins, every time, the race that a local user who may write a save's folder could win: each
// temporary file a FileReplacement creates is replaced by a symbolic link to a victim file right
// after its create and before a byte is written (FileReplacement::setCreatedHook). A save must
// then leave the victim untouched and fail, keeping the file it would have replaced. Test code
// only; one at a time in a process, on the thread that saves.
#include <unistd.h>

#include <string>

#include "base/core/String.h"
#include "plugin/FileReplacement.h"

namespace zelvor_test {

class TemporaryFileSwap {
public:
    explicit TemporaryFileSwap(const std::string& victim) {
        victimPath() = victim;
        swapCount() = 0;
        FileReplacement::setCreatedHook(&swap);
    }
    ~TemporaryFileSwap() { FileReplacement::setCreatedHook(nullptr); }
    TemporaryFileSwap(const TemporaryFileSwap&) = delete;
    TemporaryFileSwap& operator=(const TemporaryFileSwap&) = delete;

    // Temporary files replaced by a link so far.
    int swaps() const { return swapCount(); }

private:
    static std::string& victimPath() {
        static std::string path;
        return path;
    }
    static int& swapCount() {
        static int count = 0;
        return count;
    }
    static void swap(const base::core::String& temporaryPath) {
        const std::string path = temporaryPath.toUtf8();
        if (::unlink(path.c_str()) == 0 && ::symlink(victimPath().c_str(), path.c_str()) == 0) ++swapCount();
    }
};

}  // namespace zelvor_test
