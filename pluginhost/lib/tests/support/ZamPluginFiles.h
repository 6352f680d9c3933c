#pragma once
// The plug-in files of Debian's zam-plugins package that lie directly in one system plug-in
// folder, as the package database lists them (dpkg -L zam-plugins), sorted and present on disk.
// The tests of installed plug-ins use these, never a listing of the folder: a developer's or a
// user's machine holds other packages' plug-ins there too, and the tests must not depend on them
// (nor grow by one case per file found there). Empty when the package is not installed.
//
// Test code only; called while the test list is built (test parameters) or inside a test.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace zelvor_test {

// folder without the final "/" ("/usr/lib/vst"); suffix the file name's ending (".so").
inline std::vector<std::string> zamPluginFiles(const std::string& folder,
                                               const std::string& suffix)
{
    std::vector<std::string> files;
    FILE* listing = ::popen("dpkg -L zam-plugins 2>/dev/null", "re");
    if (listing == nullptr)
        return files;
    std::string line;
    for (int c = std::fgetc(listing); c != EOF; c = std::fgetc(listing)) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        const std::string prefix = folder + "/";
        if (line.size() > prefix.size() + suffix.size() &&
            line.compare(0, prefix.size(), prefix) == 0 &&
            line.find('/', prefix.size()) == std::string::npos &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            ::access(line.c_str(), R_OK) == 0)
            files.push_back(line);
        line.clear();
    }
    ::pclose(listing);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// The file name after the folder: "/usr/lib/vst/ZamComp-vst.so" -> "ZamComp-vst.so".
inline std::string zamPluginFileName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

}  // namespace zelvor_test
