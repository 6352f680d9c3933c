#pragma once
// Captures what the process writes on file descriptor 1 (System::out and the logger)
// between construction and text(). Not for tests that run threads writing elsewhere.
//
//   StdoutCapture capture;
//   base::core::logError(base::core::String("x"));
//   EXPECT_NE(capture.text().find("x"), std::string::npos);
#include <string>

namespace zelvor_test {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Restores descriptor 1 (once) and returns everything written meanwhile.
    std::string text();

private:
    void restore();

    int savedDescriptor = -1;
    int captureDescriptor = -1;
    std::string captured;
};

}  // namespace zelvor_test
