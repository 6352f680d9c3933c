#pragma once
// Two-process tests: the test binary starts itself again with
// "--child-mode=NAME [args...]"; main() then runs the registered function
// instead of GoogleTest and exits with its result.
//
//   ZELVOR_CHILD_MODE(pipeEcho) { ...; return 0; }   // args: argc/argv after the mode
//   ChildMode::commandFor("pipeEcho", {"x"})         // argv to spawn
#include <string>
#include <vector>

namespace zelvor_test {

using ChildModeFunction = int (*)(int argc, char** argv);

struct ChildMode {
    ChildMode(const char* name, ChildModeFunction function);
    // Path of the running test binary (from /proc/self/exe).
    static std::string selfPath();
    // argv for starting this binary in the named mode with extra arguments.
    static std::vector<std::string> commandFor(const std::string& name,
                                               const std::vector<std::string>& args = {});
    // Starts the command, waits, returns the exit code (128 + signal when killed).
    static int runAndWait(const std::vector<std::string>& argv);
    // Used by main(): runs a child mode when argv asks for one and returns its exit code
    // (0..255); returns -1 when argv names no child mode.
    static int dispatch(int argc, char** argv);
};

}  // namespace zelvor_test

#define ZELVOR_CHILD_MODE(name)                                                     \
    static int zelvorChildMode_##name(int argc, char** argv);                       \
    static ::zelvor_test::ChildMode zelvorChildModeRegistration_##name(#name,        \
                                                                   &zelvorChildMode_##name); \
    static int zelvorChildMode_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
