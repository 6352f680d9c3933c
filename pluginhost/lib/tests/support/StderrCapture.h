/*
 * Redirects descriptor 2 into an unlinked temporary file until text() or destruction restores it;
 * text() then rereads that file from its start.
 */
#pragma once
// Captures what the process writes on file descriptor 2 (System::err) between construction and
// text(). Test code only: plain system calls.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace zelvor_test {

class StderrCapture
{
public:
    StderrCapture()
    {
        char path[] = "/tmp/zelvor-stderr-XXXXXX";
        mFile = mkstemp(path);
        // Unlinked at once, the file lives only through mFile and vanishes when it closes.
        unlink(path);
        mSaved = dup(2);
        dup2(mFile, 2);
    }
    ~StderrCapture()
    {
        restore();
        if (mFile >= 0)
            close(mFile);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string text()
    {
        restore();
        std::string all;
        char buffer[4096];
        lseek(mFile, 0, SEEK_SET);
        ssize_t count;
        while ((count = read(mFile, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<size_t>(count));
        return all;
    }

private:
    void restore()
    {
        // An mSaved of -1 marks the restore as done, so text() and then the destructor restore
        // only once.
        if (mSaved >= 0) {
            dup2(mSaved, 2);
            close(mSaved);
            mSaved = -1;
        }
    }
    int mFile = -1;
    int mSaved = -1;
};


}  // namespace zelvor_test
