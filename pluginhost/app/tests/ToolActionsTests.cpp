// The console tool actions of the host program run as real processes: the DPI check, the
// preset-discovery list and scan tools and the state-converter scan, with their output compared
// line by line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "support/TemporaryFolder.h"
#include "testplugins/clap/TestPluginFactories.h"
#include "testplugins/clap/TestPluginModes.h"
#include "testplugins/vst2/TestVst2Ids.h"
#include "Vst3TestPluginModes.h"

using zelvor_test::runProgram;
using zelvor_test::TemporaryFolder;

namespace {

const std::string kTestPlugin = ZELVOR_TEST_CLAP_PLUGIN_PATH;
const std::string kVst3Bundle = ZELVOR_TEST_VST3_PLUGIN_PATH;
const std::string kVst2Plugin = ZELVOR_TEST_VST2_PLUGIN_PATH;
const std::string kVst2Shell = ZELVOR_TEST_VST2_SHELL_PATH;
const std::string kVst2Helper = ZELVOR_TEST_VST2_HELPER_PATH;
// The scan prints this line after each preset file and after the plug-in's own presets, so the
// scan test uses it to split the output into one block per file.
const std::string kSeparator(53, '-');

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The lines of the output that are not log lines (those begin with "[" and the time).
std::vector<std::string> printedLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Log lines are dropped by their "[20" start alone, so a printed line that happens to
        // begin that way would be dropped too.
        if (line.rfind("[20", 0) == 0)
            continue;
        lines.push_back(line);
    }
    return lines;
}

std::string presetRoot(const TemporaryFolder& folder)
{
    // Builds a NAME=path environment entry that points the test module's file locations at the
    // folder, so the URIs that providerLines expects hold that folder.
    return std::string(zelvor::testplugin::kPresetRootVariable) + "=" + folder.path();
}

// What both tools print for the test plug-in's providers.
std::vector<std::string> providerLines(const std::string& root)
{
    // Compared with EXPECT_EQ as a whole vector, so order, the empty lines after each provider
    // header and each location's flags must match exactly; only the two accepted providers appear.
    return {
        "Successfully loaded PresetDiscovery library " + kTestPlugin,
        "Successfully initialized indexers",
        "Providers count: 2",
        "### Provider: name: Test Presets, id: com.zelvor.test.presets, vendor: Zelvor Test, clap_version: 1.2.10",
        "",
        " - file type: name: Test preset, description: One preset of the test plug-in, extension: ztp",
        " - file type: name: Test bank, description: Presets of the test plug-in, extension: ztb",
        " - preset location: name: Test presets, URI: " + root + ", flags: 1",
        " - preset location: name: Built-in, URI: , flags: 0",
        " - preset collection: name: Test Pack, id: com.zelvor.test.pack, description: Sounds of the test "
        "plug-in, flags: 2147483649, homepage: https://example.invalid/pack, image: /nonexistent/pack.png, "
        "vendor: Zelvor Test, release timestamp: 1700000000",
        "### Provider: name: Odd Presets, id: com.zelvor.test.presets-odd, vendor: Zelvor Test, clap_version: 1.2.10",
        "",
        " - file type: name: Odd, description: , extension: FXP",
        " - preset location: name: , URI: " + root + "/odd, flags: 2",
    };
}

}  // namespace

TEST(DpiCheck, AnswersThroughTheExitCode)
{
    TemporaryFolder folder;
    const std::string text = folder / "Text.clap";
    TemporaryFolder::writeFile(text, "not a module");
    // The test bundle again under a name ending in upper case.
    const std::string upperVst3 = folder / "Gain.VST3";
    // Each level is made parent first with the result ignored; a level that could not be made
    // shows up as the failing symlink below.
    for (const std::string& level : {upperVst3, upperVst3 + "/Contents", upperVst3 + "/Contents/x86_64-linux"})
        ::mkdir(level.c_str(), 0700);
    ASSERT_EQ(0, ::symlink((kVst3Bundle + "/Contents/x86_64-linux/ZelvorVst3TestPlugin.so").c_str(),
                           (upperVst3 + "/Contents/x86_64-linux/Gain.so").c_str()));
    // VST 2 ids are integers, so they go to the action as decimal text.
    const std::string vst2Gain = std::to_string(zelvor::testvst2::kGainId);
    struct Case
    {
        std::string id;
        std::string path;
        std::string line;
        int exitCode;
        // Defaults to no extra variables, so most cases give only four fields.
        std::vector<std::string> environment = {};
    };
    // The test module then creates a plug-in for any id, as modules do that ignore the id.
    const std::string anyId = std::string(zelvor::testplugin::kAnyIdVariable) + "=1";
    // Exit code 1 or 0 is the answer for a plug-in that was checked, and 255 goes with the printed
    // exception line; an empty line field means that nothing but the header line is printed.
    const std::vector<Case> cases = {
        {zelvor::testplugin::kGainId, kTestPlugin, "", 1},
        // VST 3: whether the editor view supports content scaling (the gain has no view).
        {vst3_test_plugin::kGainId, kVst3Bundle, "", 0},
        {vst3_test_plugin::kEditorId, kVst3Bundle, "", 1},
        {vst3_test_plugin::kEditorNoX11Id, kVst3Bundle, "", 0},
        // The ending decides the format whatever its case; the bundle's module is found too.
        {vst3_test_plugin::kGainId, upperVst3, "", 0},
        {vst2Gain, kVst2Plugin, "", 1},
        {std::to_string(zelvor::testvst2::kSynthId), kVst2Shell, "", 0},
        {vst2Gain, kVst2Helper, "Exception thrown checking DPI Aware: Not a plug-in file", 255},
        {"device", text, "Exception thrown checking DPI Aware: getImageFileMachineForBinary for CLAP plug-in " + text + " failed.", 255},
        {"device", kTestPlugin, "Exception thrown checking DPI Aware: Could not create CLAP instance for plugin id: device; the module does not list it", 255},
        {"device", kTestPlugin, "Exception thrown checking DPI Aware: Could not create CLAP instance for plugin id: device; the module does not list it", 255, {anyId}},
        {zelvor::testplugin::kGainId, kTestPlugin, "", 1, {anyId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // runProgram takes the action's arguments and extra environment entries, and returns the
        // exit code with the standard output and error.
        const auto result = runProgram({"check-dpi-aware", c.id, c.path}, c.environment);
        EXPECT_EQ(c.exitCode, result.exitCode) << result.out;
        const auto lines = printedLines(result.out);
        ASSERT_FALSE(lines.empty());
        // The header line comes first in every case, including those that end in an exception.
        EXPECT_EQ("Checking if " + c.path + " is DPI aware for device with id " + c.id + "...", lines[0]);
        if (!c.line.empty()) {
            // With an expected line there must be exactly two printed lines: the header and that
            // line.
            EXPECT_EQ(std::vector<std::string>({lines[0], c.line}), lines);
        } else {
            // With no expected line, the answer lies only in the exit code.
            EXPECT_EQ(1u, lines.size()) << result.out;
        }
    }
    // A file that is not there is refused before any check and ends with the usage text and exit
    // code 255.
    const auto missing = runProgram({"check-dpi-aware", "device", folder / "Missing.clap"});
    EXPECT_EQ(255, missing.exitCode);
    EXPECT_TRUE(contains(missing.out, "Error: file does not exists.\n\nUsage:\n")) << missing.out;
}

TEST(PresetDiscoveryTools, ListPrintsTheProvidersAndNothingElse)
{
    TemporaryFolder folder;
    TemporaryFolder::writeFile(folder / "a.ztp", "begin\tWarm\n");
    const auto result = runProgram({"preset-discovery-list", kTestPlugin}, {presetRoot(folder)});
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    // The preset file written here never shows up in the output, because the list action reports
    // the providers and does no scan.
    EXPECT_EQ(providerLines(folder.path()), printedLines(result.out));
    // The refused providers are named in the log; the others are left out silently.
    EXPECT_TRUE(contains(result.out, "error] Discard PresetDiscovery provider because it has invalid UTF-8 in its "
                                     "descriptor. What we got so far, id: com.zelvor.test.presets-null-vendor, "
                                     "name: Null Vendor, vendor: \n"))
        << result.out;
    // A provider with a bad name is logged with that name empty; the vendor is still shown.
    EXPECT_TRUE(contains(result.out, "What we got so far, id: com.zelvor.test.presets-bad-name, name: , vendor: "
                                     "Zelvor Test\n"));
    // A provider whose init fails leaves no trace in the output at all.
    EXPECT_FALSE(contains(result.out, "Init Fails"));
}

TEST(PresetDiscoveryTools, ScanPrintsEveryPresetOnceAndStaysOutOfLinksAndDeepFolders)
{
    TemporaryFolder folder;
    const std::string root = folder.path();
    // Each line is a tab-separated call for the provider: the creator's 0xFF byte gets that field
    // refused and logged, while the error text's 0xFE byte comes out re-encoded as two bytes; the
    // largest 64-bit mtime passes through unchanged.
    TemporaryFolder::writeFile(folder / "a.ztp",
                               "begin\tWarm\n"
                               "plugin\tclap\tcom.zelvor.test.gain\n"
                               "plugin\tVST3\t{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\n"
                               "pack\tcom.zelvor.test.pack\n"
                               "flags\t2147483648\n"
                               "creator\tbad \xFF byte\n"
                               "description\tWarm pad\n"
                               "timestamps\t1\t18446744073709551615\n"
                               "feature\tpad\n"
                               "extra\tk\tv\n"
                               "error\t5\tbroken \xFE text\n");
    // A bank gives two presets with load keys 1 and 2, and both fall in one block before a single
    // separator.
    TemporaryFolder::writeFile(folder / "bank.ztb", "begin\tOne\t1\nbegin\tTwo\t2\n");
    // The "fail" line makes the metadata call fail after the first preset has begun; the failure
    // is printed and the block still ends with a separator.
    TemporaryFolder::writeFile(folder / "fail.ztp", "begin\tHalf\nfail\n");
    // The upper-case extension still matches the lower-case "ztp" file type.
    TemporaryFolder::writeFile(folder / "UPPER.ZTP", "begin\tUpper\n");
    // The "txt" extension belongs to no file type, so this file gives no block.
    TemporaryFolder::writeFile(folder / "notes.txt", "begin\tNever\n");
    // A file without a dot below a folder whose name has one: its candidate extension holds a
    // slash and matches nothing.
    ASSERT_EQ(0, mkdir((folder / "folder.ztp").c_str(), 0700));
    TemporaryFolder::writeFile(folder / "folder.ztp/plain", "begin\tNever\n");
    ASSERT_EQ(0, mkdir((folder / "odd").c_str(), 0700));
    // The mixed-case name still matches the "FXP" type of the second provider's "odd" location.
    TemporaryFolder::writeFile(folder / "odd/mixed.FxP", "begin\tOdd one\n");
    // A link back to the location: a cycle for a walk that follows links.
    ASSERT_EQ(0, symlink(root.c_str(), (folder / "loop").c_str()));
    // A preset 70 folders down, below the depth limit.
    std::string deep = folder / "deep";
    // Seventy nested "d" folders are made one level at a time, and then the last one that holds
    // the preset.
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
        deep += "/d";
    }
    ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
    TemporaryFolder::writeFile(deep + "/deep.ztp", "begin\tToo deep\n");

    const auto result = runProgram({"preset-discovery-scan", kTestPlugin}, {presetRoot(folder)});
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    const std::vector<std::string> lines = printedLines(result.out);
    const std::vector<std::string> head = providerLines(root);
    ASSERT_GE(lines.size(), head.size());
    // The provider lines must open the output, before any block.
    EXPECT_EQ(head, std::vector<std::string>(lines.begin(), lines.begin() + long(head.size())));

    // The folder's order is the system's: compare the locations' blocks as a set.
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::string> block;
    // Lines are collected until a separator closes the block.
    for (size_t i = head.size(); i < lines.size(); ++i) {
        block.push_back(lines[i]);
        if (lines[i] == kSeparator) {
            blocks.push_back(block);
            block.clear();
        }
    }
    // A block left over here would mean output that no separator closed.
    EXPECT_TRUE(block.empty()) << "lines after the last separator";
    // Six blocks: a.ztp, the bank, fail.ztp, UPPER.ZTP, the plug-in's built-in Init and Bright,
    // and odd/mixed.FxP. Nothing comes from notes.txt, folder.ztp/plain or the deep folder, and no
    // block appears twice, which would happen if the loop link were followed.
    std::vector<std::vector<std::string>> expected = {
        {"begin preset: Warm, load_key: null", "add plugin: clap, com.zelvor.test.gain",
         "add plugin: VST3, {0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", "set sound pack id: com.zelvor.test.pack",
         "set flags: 2147483648",
         "add creator: Invalid UTF-8 string for argument creator: Invalid UTF8 encoding, " + root + "/a.ztp",
         "set description: Warm pad", "set timestamps: ctime: 1, mtime: 18446744073709551615", "add feature: pad",
         "add extra info: key: k, value: v", "on error: broken \xC3\xBE text, errno: 5", kSeparator},
        {"begin preset: One, load_key: 1", "begin preset: Two, load_key: 2", kSeparator},
        {"begin preset: Half, load_key: null", "Failed to get preset metadata for uri: " + root + "/fail.ztp",
         kSeparator},
        {"begin preset: Upper, load_key: null", kSeparator},
        {"begin preset: Init, load_key: init", "add plugin: clap, com.zelvor.test.gain",
         "begin preset: Bright, load_key: bright", "add plugin: clap, com.zelvor.test.gain", kSeparator},
        {"begin preset: Odd one, load_key: null", kSeparator},
    };
    // Both lists are sorted, so the comparison does not depend on the order in which the folder
    // was read.
    std::sort(blocks.begin(), blocks.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, blocks) << result.out;
    EXPECT_TRUE(contains(result.out, "error] Invalid UTF-8 string for argument creator: Invalid UTF8 encoding, " +
                                         root + "/a.ztp\n"));
    const std::string depthLine = "error] Preset folders nested deeper than 64 levels are not scanned: ";
    const size_t first = result.out.find(depthLine);
    EXPECT_NE(std::string::npos, first) << result.out;
    // The search again from just after the first match must fail: the depth limit is logged once,
    // not once per level below it.
    EXPECT_EQ(std::string::npos, result.out.find(depthLine, first + 1));
}

TEST(PresetDiscoveryTools, ScanOfLocationsThatDoNotExistPrintsOnlyThePluginsOwnPresets)
{
    // Without a preset root the file locations name folders that do not exist.
    const auto result = runProgram({"preset-discovery-scan", kTestPlugin});
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    // The provider lines still name this missing root as the location's URI.
    std::vector<std::string> expected = providerLines(zelvor::testplugin::kMissingPresetRoot);
    for (const char* line : {"begin preset: Init, load_key: init", "add plugin: clap, com.zelvor.test.gain",
                                    "begin preset: Bright, load_key: bright",
                                    "add plugin: clap, com.zelvor.test.gain"})
        expected.push_back(line);
    expected.push_back(kSeparator);
    EXPECT_EQ(expected, printedLines(result.out));
}

TEST(PresetDiscoveryTools, ModulesWithoutPresetDiscoveryEndWithOne)
{
    TemporaryFolder folder;
    const std::string text = folder / "Text.clap";
    TemporaryFolder::writeFile(text, "not a module");
    for (const char* action : {"preset-discovery-list", "preset-discovery-scan"}) {
        SCOPED_TRACE(action);
        const auto none = runProgram({action, kTestPlugin},
                                     {std::string(zelvor::testplugin::kNoFactoriesVariable) + "=1"});
        EXPECT_EQ(1, none.exitCode);
        EXPECT_EQ(std::vector<std::string>{"Successfully loaded PresetDiscovery library " + kTestPlugin},
                  printedLines(none.out));
        // The failure goes to standard error, not to the log.
        EXPECT_EQ("Failed to initialize indexers\n", none.err);

        const auto notAModule = runProgram({action, text});
        EXPECT_EQ(1, notAModule.exitCode);
        // A file that is not a module fails at load time, before the success line, and both
        // actions name it the same way.
        EXPECT_TRUE(contains(notAModule.err, "Could not load the CLAP module " + text +
                                                 ": getImageFileMachineForBinary for CLAP plug-in " + text +
                                                 " failed.\n"))
            << notAModule.err;
    }
}

TEST(StateConverterScan, LogsEachUsableConverterOnce)
{
    const auto result = runProgram({"clap-plugin-state-converter-scan", kTestPlugin});
    EXPECT_EQ(0, result.exitCode) << result.out;
    const std::string prefix = "info] CLAP Plugin State Converter id: ";
    size_t described = 0;
    // Every occurrence of the prefix is counted, so a converter that was logged twice would raise
    // the count.
    for (size_t at = result.out.find(prefix); at != std::string::npos; at = result.out.find(prefix, at + 1))
        ++described;
    // Six converters are described, and the skipped ones appear only as the warnings checked
    // below.
    EXPECT_EQ(6u, described) << result.out;
    for (const std::string& line : std::vector<std::string>{
             "info] Successfully loaded ClapPluginStateConveter library: " + kTestPlugin + "\n",
             "info] Successfully initialized ClapPluginStateConveter library: " + kTestPlugin + "\n",
             "warning] Skip incompatible clap plugin state converter\n",
             "warning] Skip incomplete clap plugin state converter\n",
             "warning] No clap plugin state converter provided for index 7\n",
             prefix + "com.zelvor.test.convert.clap, name: Old gain to gain, description: Converter of the test "
                      "plug-in, vendor: Zelvor Test, src: {clap, com.zelvor.test.old-gain}, dst: {clap, "
                      "com.zelvor.test.gain}\n"})
        EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
    // No duplicate warning appears, so every converter id the module lists is distinct.
    EXPECT_FALSE(contains(result.out, "Duplicate"));

    const auto none = runProgram({"clap-plugin-state-converter-scan", kTestPlugin},
                                 {std::string(zelvor::testplugin::kNoFactoriesVariable) + "=1"});
    EXPECT_EQ(1, none.exitCode);
    // Without factories the scan logs the failed initialization and ends with 1.
    EXPECT_TRUE(contains(none.out, "error] Failed to initialize ClapPluginStateConveter library: " + kTestPlugin + "\n"))
        << none.out;
}

// The two actions that connect to a service: a port outside 1..65535 is refused before any
// connection is tried (the resolver would keep its low 16 bits: 99999 reaches 34463), and a
// unix socket that cannot be reached is named in the error.
TEST(ServiceConnections, PortsOutsideTheRangeAreRefusedAndUnixFailuresNameThePath)
{
    TemporaryFolder folder;
    // The suffix added to every range refusal of a port.
    const std::string range = ": a port is a number from 1 to 65535";
    const std::string missingSocket = folder / "missing.socket";
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string logged;
    };
    const std::string converterEnded = "error] PluginHost: The state converter session ended: ";
    const std::string metadataRefused = "error] PluginHost: Could not open port ";
    // The converter action takes "loopback:port" or "unix:path"; the metadata action takes a port
    // and then two ids. Text that is not a number ends the metadata action with 255, while every
    // other refusal ends with 1.
    const std::vector<Case> cases = {
        {{"clap-plugin-state-converter", "loopback:0"}, 1, converterEnded + "Invalid port 0" + range},
        {{"clap-plugin-state-converter", "loopback:65536"}, 1, converterEnded + "Invalid port 65536" + range},
        {{"clap-plugin-state-converter", "loopback:99999"}, 1, converterEnded + "Invalid port 99999" + range},
        {{"clap-plugin-state-converter", "loopback:4294967297"}, 1,
         converterEnded + "Invalid port 4294967297" + range},
        {{"clap-plugin-state-converter", "loopback:-80"}, 1, converterEnded + "Invalid port -80" + range},
        {{"clap-plugin-state-converter", "loopback:port"}, 1, converterEnded + "Invalid number: port"},
        {{"clap-plugin-state-converter", "unix:" + missingSocket}, 1,
         converterEnded + "Could not connect to " + missingSocket + ": No such file or directory"},
        {{"metadata", "0", "7", "42"}, 1,
         metadataRefused + "0 to medatadata service: Invalid port 0" + range},
        {{"metadata", "99999", "7", "42"}, 1,
         metadataRefused + "99999 to medatadata service: Invalid port 99999" + range},
        // Too long for an int32 (its value would wrap to 1): shown and refused as given.
        {{"metadata", "4294967297", "7", "42"}, 1,
         metadataRefused + "4294967297 to medatadata service: Invalid port 4294967297" + range},
        {{"metadata", "-80", "7", "42"}, 1,
         metadataRefused + "-80 to medatadata service: Invalid port -80" + range},
        {{"metadata", "port", "7", "42"}, 255,
         "error] PluginHost: Argument 2 of the metadata action is not a number: \"port\""},
    };
    for (const Case& c : cases) {
        // The trace is the port or socket argument, which differs from case to case.
        SCOPED_TRACE(c.arguments[1]);
        const auto result = runProgram(c.arguments);
        EXPECT_EQ(c.exitCode, result.exitCode) << result.out;
        EXPECT_TRUE(contains(result.out, c.logged)) << result.out;
        // No case may get as far as an open connection.
        EXPECT_FALSE(contains(result.out, "Metadata connection established")) << result.out;
        // Only the metadata runs that parsed their arguments log the connecting line; the
        // non-number case stops before it.
        if (c.arguments[0] == "metadata" && c.exitCode == 1) {
            // Every line names the port as it was given.
            EXPECT_TRUE(contains(result.out, "PluginHost: Connecting to metadata service with id 7 on port " +
                                                 c.arguments[1] + " using id 42\n"))
                << result.out;
            // A port cut to 32 bits before logging would show up here as port 1.
            EXPECT_FALSE(contains(result.out, "port 1 ")) << result.out;
        }
    }
}
