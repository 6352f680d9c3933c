// The host program's command line, run against the built program as a real process.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>

#include "HostEntry.h"
#include "ProgramRun.h"
#include "host/PluginHost.h"
#include "support/StderrCapture.h"
#include "support/TemporaryFolder.h"

using zelvor_test::runProgram;

namespace {

// Runs the built host program as a child process through runProgram and checks its exit code,
// standard output and standard error for each command-line shape: too few arguments, the host
// action's argument counts and numeric fields, the debug option's dialog, the metadata and
// state-converter actions, and the file check. kUsage is compared verbatim, so any change to the
// program's usage text must be made here too. The last two tests call parseHostOptions and
// onShutdownRequested in this process instead of through a child. An exit code of 255 is how a
// return of -1 shows up as a process status, since only its low eight bits are kept.
const char* const kUsage =
    "\n"
    "Usage:\n"
    "  plugin-host <action> <vstpath>\n"
    "\n"
    "  <action>  is one of "
    "test|test-local|host|metadata|preset-discovery-list|preset-discovery-scan|"
    "clap-plugin-state-converter-scan|clap-plugin-state-converter\n"
    "  <vstpath> is either ...\n"
    "  ... the path to a VST directory for the action debug and list.\n"
    "  ... the path to a VST file for the actions info and host.\n"
    "\n"
    "Examples:\n"
    "  plugin-host debug /path/to/vstdir\n"
    "  plugin-host list /path/to/vstdir\n"
    "  plugin-host metadata port service-id id\n"
    "  plugin-host host sample-rate block-size num-worker-threads inputpipe outputpipe\n"
    "\n";

// Substring search, because each log line carries a prefix before the level tag that the tests do
// not pin down.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The arguments after the program path of a well-formed host start.
std::vector<std::string> hostArguments()
{
    // Eight words, so with the program path the program sees nine argv entries; the tests get
    // eight by dropping the last word and ten by adding an option word. Vector indices 3, 4 and 5
    // are the numeric fields, and the program numbers them by argv position, one higher than the
    // vector index.
    return {"host", "Engine", "7-1", "2", "48000", "256", "dpi-aware", "zelvor-shm-test"};
}

// A port on which nothing listens: bound once by the system's choice, then closed.
int unusedPort()
{
    // No listen call is ever made on this socket, so the port it receives has no listener at any
    // point.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 from the value-initialization, so bind asks the system to choose a free
    // port.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // getsockname reads back the port the system chose, in network byte order, which is why ntohs
    // is applied on return.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

TEST(HostProgram, FewerThanThreeArgumentsPrintTheUsageTextLineForLineAndEndWithMinusOne)
{
    // Each list gives fewer than three argv entries counting the program path, one of them an
    // unknown action word; every one must print exactly kUsage on stdout and nothing on stderr.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"host"}, {"test"}, {"nonsense"}}) {
        auto result = runProgram(arguments);
        EXPECT_EQ(255, result.exitCode);
        EXPECT_EQ(kUsage, result.out);
        EXPECT_EQ("", result.err);
    }
}

TEST(HostProgram, HostActionRefusesEveryArgumentCountButNineAndTen)
{
    std::vector<std::string> eight = hostArguments();
    eight.pop_back();  // 8 in all with the program path
    std::vector<std::string> eleven = hostArguments();
    eleven.push_back("trace");
    eleven.push_back("extra");  // 11 in all
    // Counts outside nine and ten get the host action's own error line and not the usage text.
    for (const auto& arguments : {eight, eleven}) {
        auto result = runProgram(arguments);
        EXPECT_EQ(255, result.exitCode);
        EXPECT_TRUE(contains(result.out, " ZELVOR_PLUGIN_HOST error] Incorrect number of "
                                         "arguments to the host action\n"))
            << result.out;
        EXPECT_FALSE(contains(result.out, "Usage:"));
    }
}

TEST(HostProgram, HostActionSetsUpTheHostThenReportsTheMissingEngineConnection)
{
    // 9 and 10 arguments (every option word) reach the connection step; with no engine serving
    // the pipe that step fails: the host does not wait for a server.
    for (const char* option : {"", "trace", "verbose", "TRACE"}) {
        std::vector<std::string> arguments = hostArguments();
        // An empty option word leaves nine argv entries; the other words add a tenth, and unknown
        // words such as verbose still pass the count check.
        if (*option != '\0')
            arguments.push_back(option);
        auto result = runProgram(arguments);
        EXPECT_EQ(255, result.exitCode) << option;
        // The connection failure goes to stderr, while the argument errors in the other tests go
        // to stdout.
        EXPECT_TRUE(contains(result.err, "Error running plug-in host: Could open named pipe "
                                         "handle on client: "))
            << result.err;
    }
}

TEST(HostProgram, NumericArgumentThatIsNoNumberEndsWithAnErrorLineAndMinusOne)
{
    struct Case
    {
        size_t index;
        std::string text;
    };
    // "48k" shows that a leading number with trailing text is refused, and the empty string is
    // refused too; vector index 3 is reported as argument 4 because the count includes the program
    // path.
    for (const Case& bad : {Case{3, "two"}, Case{4, "48k"}, Case{5, ""}}) {
        std::vector<std::string> arguments = hostArguments();
        arguments[bad.index] = bad.text;
        auto result = runProgram(arguments);
        EXPECT_EQ(255, result.exitCode) << bad.text;
        EXPECT_TRUE(contains(result.out, "error] PluginHost: Argument " +
                                             std::to_string(bad.index + 1) +
                                             " of the host action is not a number"))
            << result.out;
        EXPECT_EQ("", result.err);
    }
    // argv[2] holds "port", so the metadata action reports argument 2.
    auto metadata = runProgram({"metadata", "port", "1", "2"});
    EXPECT_EQ(255, metadata.exitCode);
    EXPECT_TRUE(contains(metadata.out, "PluginHost: Argument 2 of the metadata action is not a "
                                       "number: \"port\""))
        << metadata.out;
}

TEST(HostProgram, DebugOptionWaitsForTheDebuggerQuestionBeforeTheHostStarts)
{
    // The dialog program answers "Continue" (the fourth button: 101 + 3).
    zelvor_test::TemporaryFolder folder;
    std::string dialog = folder / "answer-continue";
    // Each run of the script appends a line to <dialog>.log beside it, so the test can see that
    // the question was asked even though the host fails afterwards.
    std::ofstream(dialog) << "#!/bin/sh\necho asked >> \"$0.log\"\nexit 104\n";
    chmod(dialog.c_str(), 0700);
    std::vector<std::string> arguments = hostArguments();
    arguments.push_back("debug-trace");
    // debug-trace sets both debug and trace, as the HostOptions test shows; the environment entry
    // names the script as the dialog program.
    auto result = runProgram(arguments, {"MESSAGE_DIALOG_COMMAND=" + dialog});
    EXPECT_EQ(255, result.exitCode);
    std::ifstream log(dialog + ".log");
    std::string asked;
    std::getline(log, asked);
    EXPECT_EQ("asked", asked);
    // After the answer, the host goes on and fails at the connection step, as in the test with no
    // engine.
    EXPECT_TRUE(contains(result.err, "Error running plug-in host: ")) << result.err;
}

TEST(HostProgram, MetadataActionChecksItsArgumentsAndThePort)
{
    // The reported count is the argc, including the program path, so three words give "got 4".
    auto tooFew = runProgram({"metadata", "4000", "1"});
    EXPECT_EQ(255, tooFew.exitCode);
    EXPECT_TRUE(contains(tooFew.out, "error] PluginHost: Expecting 3 arguments to the metadata "
                                     "action but got 4\n"))
        << tooFew.out;

    int port = unusedPort();
    // A negative service id passes the number check; exit code 1 marks a failed connection,
    // distinct from the 255 of argument errors.
    auto nobodyListens = runProgram({"metadata", std::to_string(port), "-3", "12"});
    EXPECT_EQ(1, nobodyListens.exitCode);
    EXPECT_TRUE(contains(nobodyListens.out,
                         "PluginHost: Connecting to metadata service with id -3 on port " +
                             std::to_string(port) + " using id 12\n"))
        << nobodyListens.out;
    EXPECT_TRUE(contains(nobodyListens.out, "error] PluginHost: Could not open port " +
                                                std::to_string(port) + " to medatadata service: "))
        << nobodyListens.out;
}

TEST(HostProgram, StateConverterActionWithWrongArgumentCountLogsInvalidArguments)
{
    // Two words after the action word do not match the count this action accepts, and the action
    // logs a generic error.
    auto result = runProgram({"clap-plugin-state-converter", "unix:/tmp/x", "extra"});
    EXPECT_EQ(255, result.exitCode);
    EXPECT_TRUE(contains(result.out, "error] invalid arguments\n")) << result.out;
}

TEST(HostProgram, FileActionsCheckTheFileBeforeTheActionWord)
{
    zelvor_test::TemporaryFolder folder;
    std::string existing = folder / "Synth.clap";
    std::ofstream(existing) << "x";
    std::string missing = folder / "Missing.clap";

    struct Case
    {
        std::vector<std::string> arguments;
        bool fileMissing;
        // The defaults describe a usage failure: exit 255 with the full usage text printed.
        int exitCode = 255;
        bool usage = true;
    };
    // An existing file reaches the test action, which fails the one file that is no module.
    for (const Case& run : {Case{{"test", missing}, true}, Case{{"nonsense", missing}, true},
                            Case{{"nonsense", existing}, false},
                            Case{{"test", existing}, false, 1, false},
                            Case{{"check-dpi-aware", "device", existing}, false, 255, false}}) {
        // A missing file prints the file error and the usage text whatever the action word; an
        // existing file with an unknown word prints the usage alone; the test action on an
        // existing non-module exits with 1; check-dpi-aware exits with 255 and no usage text.
        auto result = runProgram(run.arguments, {}, folder.path());
        EXPECT_EQ(run.exitCode, result.exitCode);
        EXPECT_EQ(run.fileMissing, contains(result.out, "Error: file does not exists.\n"));
        EXPECT_EQ(run.usage, contains(result.out, kUsage)) << result.out;
    }
}

TEST(HostOptions, TraceAndDebugAreFoundAnywhereInTheOptionText)
{
    struct Case
    {
        const char* text;
        bool trace;
        bool debug;
    };
    // Matching is a case-sensitive substring search: "Trace" sets nothing, while
    // "nodebugging,tracer" sets both because the words occur inside longer ones.
    for (const Case& c : {Case{"trace", true, false}, Case{"debug", false, true},
                          Case{"debug-trace", true, true}, Case{"verbose", false, false},
                          Case{"Trace", false, false}, Case{"", false, false},
                          Case{"nodebugging,tracer", true, true}}) {
        HostOptions options = parseHostOptions(base::core::String(c.text));
        EXPECT_EQ(c.trace, options.trace) << c.text;
        EXPECT_EQ(c.debug, options.debug) << c.text;
    }
}

TEST(HostShutdownCallback, AsksTheCurrentHostOrSaysThereIsNone)
{
    {
        // With no host created, the callback only writes its notice to stderr.
        zelvor_test::StderrCapture capture;
        onShutdownRequested();
        EXPECT_EQ("Trying to request plug-in host process shutdown without a plug-in host\n",
                  capture.text());
    }
    auto host = PluginHost::create(false);
    // Once a host exists, the same free function reaches it and marks the shutdown request on it.
    onShutdownRequested();
    EXPECT_TRUE(host->isShutdownRequested());
    host->runPlatformLoop();  // the posted stop ends it
}
