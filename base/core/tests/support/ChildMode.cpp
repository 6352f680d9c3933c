/*
 * Implements ChildMode. Static registration objects fill a map from mode names to functions;
 * commandFor() builds an argv that runs this binary again with the mode flag; runAndWait() spawns
 * it and turns how it ended into an exit code; dispatch() is what main() calls in the child to run
 * the mode.
 */
#include "support/ChildMode.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace zelvor_test {

namespace {
std::map<std::string, ChildModeFunction>& registry() {
    // The map lives on the heap and is never freed, so static registrations in any file can reach
    // it during startup and no destructor runs at exit.
    static auto* modes = new std::map<std::string, ChildModeFunction>();
    return *modes;
}
constexpr const char* kPrefix = "--child-mode=";
}  // namespace

// Registering a name again replaces the earlier function.
ChildMode::ChildMode(const char* name, ChildModeFunction function) { registry()[name] = function; }

std::string ChildMode::selfPath() {
    char buffer[4096];
    // readlink does not add a terminating NUL, so the string is built from the returned length;
    // zero or a failure throws.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) throw std::runtime_error("readlink /proc/self/exe failed");
    return std::string(buffer, static_cast<size_t>(length));
}

std::vector<std::string> ChildMode::commandFor(const std::string& name,
                                               const std::vector<std::string>& args) {
    std::vector<std::string> argv{selfPath(), kPrefix + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int ChildMode::runAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn runs pointers[0] as a path, with no PATH search, and passes the current
    // environment.
    if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        throw std::runtime_error("posix_spawn failed");
    int status = 0;
    // waitpid is called again for as long as it fails, for example when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal gives 128 plus the signal number, as shells report it.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int ChildMode::dispatch(int argc, char** argv) {
    // -1 means argv asks for no child mode; a mode name that isn't registered gives 127.
    if (argc < 2 || std::strncmp(argv[1], kPrefix, std::strlen(kPrefix)) != 0) return -1;
    auto found = registry().find(argv[1] + std::strlen(kPrefix));
    if (found == registry().end()) return 127;
    // Exit codes are 8-bit; a negative result must not read as "no child mode", or the
    // child would run the whole suite and spawn itself again.
    return found->second(argc - 2, argv + 2) & 0xFF;
}

}  // namespace zelvor_test
