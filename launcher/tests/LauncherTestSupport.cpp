/*
 * Implements the test helpers. TemporaryFolder makes a unique folder with mkdtemp and later
 * removes everything in it. ScopedEnvironment saves each variable's first value before changing it
 * and restores it on destruction. StandardOutputCapture points descriptor 1 at a file in its own
 * temporary folder. runProcess spawns a program with redirected streams and returns its exit code
 * and output.
 */
#include "LauncherTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace zelvor::launcher::testing {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "zelvor-launcher-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    mPath = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // All errors are swallowed so the destructor cannot throw.
    std::error_code ignored;
    // Folders left without write permission by a test must still go.
    for (auto it = fs::recursive_directory_iterator(mPath, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Adding owner rwx lets remove_all enter and empty the folder; links are skipped so their
        // targets keep their permissions.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(mPath, ignored);
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : mSaved) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

void ScopedEnvironment::remember(const std::string& name)
{
    // Only the first call for a name saves, so repeated set or unset still restores the value from
    // before the first change; e.g. setting HOME twice restores the HOME from before both calls.
    if (mSaved.count(name) == 0) {
        const char* value = std::getenv(name.c_str());
        mSaved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
}

void ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name)
{
    remember(name);
    unsetenv(name.c_str());
}

StandardOutputCapture::StandardOutputCapture()
{
    // Flushing first sends text buffered earlier to the real standard output rather than the file.
    fflush(stdout);
    mSavedDescriptor = dup(1);
    int fd = open((mFolder / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // From here descriptor 1 refers to the file; the extra descriptor is no longer needed.
    dup2(fd, 1);
    close(fd);
}

StandardOutputCapture::~StandardOutputCapture()
{
    // Flushing before restoring puts text still in the stdio buffer into the file.
    fflush(stdout);
    dup2(mSavedDescriptor, 1);
    close(mSavedDescriptor);
}

std::string StandardOutputCapture::text() const
{
    // Flushing first makes text written through stdio visible in the file before it is read.
    fflush(stdout);
    return readFile(mFolder / "stdout");
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // The search resumes after each match, so "aa" in "aaa" counts 1.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& workingFolder)
{
    TemporaryFolder outputs;
    const std::string outPath = outputs / "stdout";
    const std::string errPath = outputs / "stderr";

    std::vector<char*> argvPointers;
    for (const std::string& argument : argv) {
        // posix_spawn takes char* arrays; the strings in argv and environment outlive the call.
        argvPointers.push_back(const_cast<char*>(argument.c_str()));
    }
    argvPointers.push_back(nullptr);
    std::vector<char*> environmentPointers;
    for (const std::string& entry : environment) {
        environmentPointers.push_back(const_cast<char*>(entry.c_str()));
    }
    environmentPointers.push_back(nullptr);

    // The child starts in workingFolder (addchdir_np: glibc 2.29 and later).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null so the child cannot wait on input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (error != 0) {
        throw std::runtime_error("posix_spawn of " + program + " failed: " + std::strerror(error));
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessResult result;
    // A child ended by a signal reports 128 plus the signal number, e.g. 137 for signal 9.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.standardOutput = readFile(outPath);
    result.standardError = readFile(errPath);
    return result;
}

} // namespace zelvor::launcher::testing
