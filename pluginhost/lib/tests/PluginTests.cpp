/*
 * Tests two parts of the plug-in base: how it takes the file name out of a path, and how its
 * library loader fails. Each test uses a fake CLAP API whose journal records what happens.
 * loadOutcome runs Plugin::loadLibrary and turns the result into "loaded" or the PluginException's
 * code and message, so each case compares plain strings. The loader cases put files in a temporary
 * folder next to prebuilt fixture modules: text, empty files, foreign headers, a truncated copy, a
 * folder, a FIFO and a device. Each kind of failure must map to one message shape. Paths that hold
 * a NUL, or a value beyond Unicode, must be refused rather than load the good module.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "base/core/StringBuilder.h"
#include "plugin/Plugin.h"
#include "plugin/PluginException.h"
#include "support/ElfFixtures.h"
#include "support/FakePluginFormat.h"
#include "support/TemporaryFolder.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using plugin_test::FakePlugin;
using plugin_test::FakePluginApi;
using zelvor_test::TemporaryFolder;

// Either slash kind counts as a separator, whichever comes last. A path that ends in a separator,
// or is empty, gives an empty file name.
TEST(Plugin, FileNameIsBehindTheLastSeparatorOfEitherKind)
{
    FakePluginApi api(PLUGIN_API_CLAP);
    const struct
    {
        const char* path;
        const char* fileName;
    } cases[] = {
        {"C:/a\\b/c.dll", "c.dll"}, {"c.dll", "c.dll"},   {"C:\\a/b\\c.clap", "c.clap"},
        {"/usr/lib/x.so", "x.so"},  {"/usr/lib/", ""},     {"", ""},
    };
    for (const auto& c : cases) {
        SmartPtr<FakePlugin> plugin(new FakePlugin(&api, c.path, api.journal));
        EXPECT_EQ(plugin->getFileName(), String(c.fileName)) << c.path;
    }
}

// Loads a file through the real loader and describes the outcome: "loaded", or the error code
// and message of the PluginException.
std::string loadOutcome(const std::string& path)
{
    // The API name "CLAP" is the text the expected messages quote as "CLAP plug-in".
    FakePluginApi api(PLUGIN_API_CLAP, "CLAP");
    SmartPtr<FakePlugin> plugin(new FakePlugin(&api, path.c_str(), api.journal));
    try {
        plugin->mHandle = Plugin::loadLibrary(*plugin, path.c_str());
        // A null handle returned without an exception is reported apart from success.
        return plugin->mHandle != nullptr ? "loaded" : "null handle";
    } catch (const PluginException& e) {
        return std::to_string(e.getErrorCode()) + ": " + e.getMessage().toUtf8();
    }
}

// Code 0 with this text covers a missing dependency, and also a missing plug-in file or folder.
std::string missingDependency(const std::string& path)
{
    return "0: CLAP plug-in " + path +
           " could not be loaded because a library it depends on is missing.\n\n"
           "Check that the plug-in is properly installed.";
}

// Code 0 text for a library whose dependency is present but cannot be used.
std::string badDependency(const std::string& path)
{
    return "0: CLAP plug-in " + path +
           " could not be loaded because a library it has a bad executable format.";
}

// Code 0 text used when the file's header yields no loadable module for this host.
std::string notAnExecutable(const std::string& path)
{
    return "0: getImageFileMachineForBinary for CLAP plug-in " + path + " failed.";
}

// Windows modules, a bare "MZ" and ELF headers of another class, byte order or machine all come
// back as code 2 with this text.
const std::string kWrongArchitecture = "2: Wrong architecture";

// Copies a fixture into the temporary folder and returns the new path, so the module is loaded
// from there.
std::string copyOf(const std::string& from, const std::string& to)
{
    TemporaryFolder::writeFile(to, TemporaryFolder::readFile(from));
    return to;
}

TEST(PluginLoadLibrary, FailuresCarryTheirCodeAndText)
{
    using namespace plugin_test;
    TemporaryFolder folder;
    // Writes a file in the temporary folder and returns its path for the case table.
    auto file = [&](const std::string& name, const std::string& bytes) {
        TemporaryFolder::writeFile(folder / name, bytes);
        return folder / name;
    };
    // The prebuilt loadable fixture. Its first 64 bytes also make the truncated case.
    const std::string good(ZELVOR_FIXTURE_GOOD_MODULE);
    ::mkdir((folder / "Bundle.vst3").c_str(), 0700);
    ::mkfifo((folder / "Fifo.clap").c_str(), 0600);  // nobody ever writes: a read would wait

    // The FIFO case can only finish if the loader decides without waiting for data that will never
    // come.
    const struct
    {
        const char* what;
        std::string path;
        std::string expected;
    } cases[] = {
        {"missing file", folder / "Missing.clap", missingDependency(folder / "Missing.clap")},
        {"missing folder", folder / "none/Missing.clap", missingDependency(folder / "none/Missing.clap")},
        {"text file", file("Text.clap", "not a module\n"), notAnExecutable(folder / "Text.clap")},
        {"empty file", file("Empty.clap", ""), notAnExecutable(folder / "Empty.clap")},
        {"Windows module", file("Windows.clap", peFile(0x8664)), kWrongArchitecture},
        {"bare MZ", file("Mz.clap", "MZ"), kWrongArchitecture},
        {"32-bit ELF", file("I386.clap", sharedObjectHeader(1, 1, ELF_MACHINE_386)), kWrongArchitecture},
        {"aarch64 ELF", file("Arm.clap", sharedObjectHeader(2, 1, ELF_MACHINE_AARCH64)), kWrongArchitecture},
        {"big-endian ELF", file("Big.clap", sharedObjectHeader(2, 2, ELF_MACHINE_X86_64)), kWrongArchitecture},
        {"object file", file("Object.clap", elfHeader(2, 1, 1, ELF_MACHINE_X86_64)),
         notAnExecutable(folder / "Object.clap")},
        // The header suits this host, the rest is missing: reported like a broken library.
        {"truncated module", file("Cut.clap", TemporaryFolder::readFile(good).substr(0, 64)),
         badDependency(folder / "Cut.clap")},
        {"folder", folder / "Bundle.vst3",
         "0: LoadLibrary for CLAP plug-in " + (folder / "Bundle.vst3") +
             " return NULL. Error code: 21. Is a directory"},
        {"FIFO", folder / "Fifo.clap", notAnExecutable(folder / "Fifo.clap")},
        {"device", "/dev/zero", notAnExecutable("/dev/zero")},
        // Any other refusal of the loader: its own text, without an error number.
        {"unresolved symbol", ZELVOR_FIXTURE_UNRESOLVED_MODULE,
         std::string("0: LoadLibrary for CLAP plug-in ") + ZELVOR_FIXTURE_UNRESOLVED_MODULE +
             " return NULL. Error code: 0. " + ZELVOR_FIXTURE_UNRESOLVED_MODULE +
             ": undefined symbol: zelvor_fixture_missing_function"},
        {"good module", good, "loaded"},
    };
    // Each case is loaded through a fresh fake plug-in, and the "what" text labels any case that
    // fails.
    for (const auto& c : cases)
        EXPECT_EQ(loadOutcome(c.path), c.expected) << c.what;
}

TEST(PluginLoadLibrary, BrokenDependenciesAreReportedAsSuch)
{
    using namespace plugin_test;
    TemporaryFolder folder;
    // The dependent module finds its dependency beside itself, under this name.
    const std::string dependencyName =
        std::string(ZELVOR_FIXTURE_DEPENDENCY).substr(std::string(ZELVOR_FIXTURE_DEPENDENCY).rfind('/') + 1);
    // In the new folder, the copied module at first has nothing under the dependency's name beside
    // it.
    const std::string module = copyOf(ZELVOR_FIXTURE_DEPENDENT_MODULE, folder / "Dependent.clap");

    // The steps share one folder and run in order: no dependency, then a text file, then a 32-bit
    // ELF header, then the real library. Each write replaces the file before it.
    EXPECT_EQ(loadOutcome(module), missingDependency(module));

    TemporaryFolder::writeFile(folder / dependencyName, "not a library");
    EXPECT_EQ(loadOutcome(module), badDependency(module));

    TemporaryFolder::writeFile(folder / dependencyName, sharedObjectHeader(1, 1, ELF_MACHINE_386));
    EXPECT_EQ(loadOutcome(module), badDependency(module));

    copyOf(ZELVOR_FIXTURE_DEPENDENCY, folder / dependencyName);
    EXPECT_EQ(loadOutcome(module), "loaded");
}

TEST(PluginLoadLibrary, ModuleWithoutTheEntryIsNotAPlugin)
{
    FakePluginApi api(PLUGIN_API_CLAP, "CLAP");
    // REAL mode makes loadPlugin go through the actual library. The dependency fixture lacks the
    // plug-in entry, so it fails with code 1.
    api.mode = FakePluginApi::Mode::REAL;
    try {
        api.loadPlugin(nullptr, ZELVOR_FIXTURE_DEPENDENCY);
        FAIL() << "a library without the entry was accepted";
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getErrorCode(), 1);
        EXPECT_EQ(e.getMessage(), String("Not a plug-in file"));
    }
    // The half-built module was dropped at once (no registry) and freed its library.
    EXPECT_EQ(api.journal->back(), std::string("deleted ") + ZELVOR_FIXTURE_DEPENDENCY);
}

// Paths come from the client. Cut at a NUL, or with a value beyond Unicode left out of its
// UTF-8 form, each of these would name the good module.
TEST(PluginLoadLibrary, PathsThatWouldNameAnotherFileAreRefused)
{
    const std::string good(ZELVOR_FIXTURE_GOOD_MODULE);
    // The position of the extension, so the inserted value lands just before it.
    const size_t dot = good.rfind('.');
    FakePluginApi api(PLUGIN_API_CLAP, "CLAP");
    SmartPtr<FakePlugin> plugin(new FakePlugin(&api, "x", api.journal));
    // A value of 0 cuts the path at a NUL that is followed by ".bak". The values 0x110000 and -1
    // lie outside Unicode and are placed before the extension.
    for (const int32_t inserted : {0, 0x110000, -1}) {
        base::core::StringBuilder path;
        if (inserted == 0) {
            path << good.c_str();
            path.appendChar(0);
            path << ".bak";
        } else {
            path << good.substr(0, dot).c_str();
            path.appendChar(inserted);
            path << good.substr(dot).c_str();
        }
        try {
            plugin->mHandle = Plugin::loadLibrary(*plugin, path.toString());
            ADD_FAILURE() << "loaded with " << inserted;
        } catch (const PluginException& e) {
            const std::string message = e.getMessage().toUtf8();
            // Only this part is matched, because the rest of the message quotes the path.
            EXPECT_NE(message.find(" return NULL. Error code: 22. Invalid argument"), std::string::npos)
                << message;
        }
    }
}

}  // namespace
