#pragma once
// Runs the host program on a thread of the test while the test speaks to it over a connection
// (ToolWire.h). The destructor waits for the program's end: declare the connection after this
// object, so that closing the connection (which ends the program) comes first.
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"

namespace zelvor_test {

class ProgramInThread
{
public:
    ProgramInThread(std::vector<std::string> arguments, std::vector<std::string> environment = {})
        : mThread([this, arguments = std::move(arguments), environment = std::move(environment)] {
              mResult = runProgram(arguments, environment);
          })
    {
    }
    ~ProgramInThread()
    {
        if (mThread.joinable())
            mThread.join();
    }
    ProgramInThread(const ProgramInThread&) = delete;
    ProgramInThread& operator=(const ProgramInThread&) = delete;

    // Waits for the program's end and answers its exit code and output.
    const ProgramResult& finish()
    {
        if (mThread.joinable())
            mThread.join();
        return mResult;
    }

private:
    ProgramResult mResult;
    std::thread mThread;
};

}  // namespace zelvor_test
