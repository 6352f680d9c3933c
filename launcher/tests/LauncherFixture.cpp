/*
 * Implements the fixture's folder helpers with POSIX calls: makeFolder creates an owner-only
 * folder and ignores failure, isFolder follows links, and exists does not.
 */
#include "LauncherFixture.h"

#include <sys/stat.h>

namespace zelvor::launcher::testing {

void LauncherFixture::makeFolder(const std::string& path)
{
    mkdir(path.c_str(), 0700);
}

bool LauncherFixture::isFolder(const std::string& path)
{
    struct stat status{};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool LauncherFixture::exists(const std::string& path)
{
    struct stat status{};
    // lstat does not follow links, so a dangling link still counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

} // namespace zelvor::launcher::testing
