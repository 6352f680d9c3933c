#pragma once
// A folder under the system's temporary directory for one test, removed with
// everything in it when the test ends. Test code only: it uses the system
// calls directly so that it does not depend on the code under test.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvor_test {

class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelvor-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~TemporaryFolder() { removeTree(mPath); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static bool exists(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }
    // The names of the entries of a folder, sorted ("." and ".." left out); none when it cannot
    // be read.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        if (DIR* directory = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(directory)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(directory);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    // Never follows links: a link is removed itself.
    static void removeTree(const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return;
        if (S_ISDIR(info.st_mode)) {
            if (DIR* directory = ::opendir(path.c_str())) {
                while (const dirent* entry = ::readdir(directory)) {
                    const std::string name = entry->d_name;
                    if (name != "." && name != "..") removeTree(path + "/" + name);
                }
                ::closedir(directory);
            }
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }

    std::string mPath;
};

}  // namespace zelvor_test
