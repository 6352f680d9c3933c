#pragma once
// The action "clap-plugin-state-converter <connection>": serves the workstation's state
// conversions over one socket connection. Commands (one byte, then the fields; every reply is
// written and flushed at once):
//
//   1 load       String plug-in path, String converter id -> 1 | 2 String message
//   2 convert    String input path, String output path    -> 3 | 4 String message
//   3 value      int32 parameter id, double normalized     -> 5 int32 id, double value | 7 String
//   4 offset     int32 parameter id, double offset         -> 8 int32 id, double offset | 9 String
//
// A failure that ends the session (a state file whose header is wrong or short, an unknown
// command byte) is still answered first with its failure reply and text (an unknown command
// with reply 2), then run() throws. The session ends with 0 when the peer closes the
// connection while a command is awaited.
//
// And "clap-plugin-state-converter-scan <file>", which lists a CLAP file's converters in the
// log.
//
// Threads: the entry's (main) thread; the converters are called on it only.
#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "tools/StateConverterLibrary.h"

namespace base::core {
class InputStream;
class OutputStream;
class Socket;
}  // namespace base::core

namespace zelvor::plugin_state_converter {

// Reply bytes.
constexpr int kLoaded = 1;
constexpr int kLoadFailed = 2;
constexpr int kStateConverted = 3;
constexpr int kStateFailed = 4;
constexpr int kValueConverted = 5;
constexpr int kValueFailed = 7;
constexpr int kOffsetConverted = 8;
constexpr int kOffsetFailed = 9;

class StateConverterSession
{
public:
    explicit StateConverterSession(const base::core::SmartPtr<base::core::Socket>& socket);
    ~StateConverterSession();
    StateConverterSession(const StateConverterSession&) = delete;
    StateConverterSession& operator=(const StateConverterSession&) = delete;

    // The command loop: 0 when the peer closed the connection before a command byte; the
    // failures that end the session leave as exceptions (after their reply).
    int32_t run();

private:
    void load();
    void convertState();
    void convertNormalizedValue();
    void convertNormalizedOffset();
    void reply(int code, const base::core::String& message);
    // Drops the converter, then the library whose module made it.
    void dropConverter();

    base::core::SmartPtr<base::core::Socket> mSocket;
    base::core::SmartPtr<base::core::InputStream> mIn;
    base::core::SmartPtr<base::core::OutputStream> mOut;
    base::core::SmartPtr<Library> mLibrary;
    base::core::SmartPtr<Converter> mConverter;
};

// The "%g" text of a value with ".0" added when it holds no '.' (2 -> "2.0", 1.5 -> "1.5");
// NaN is "nan".
base::core::String formatRequestedValue(double value);

// The action: connects, serves, and answers the exit code (0 when the peer ended; 1 when the
// session ended on a failure, which is logged).
int32_t runStateConverterAction(const base::core::String& connection);

// "clap-plugin-state-converter-scan": 0 with a state-converter factory, 1 without one or when
// the file is no CLAP module.
int32_t runStateConverterScanTool(const base::core::String& path);

}  // namespace zelvor::plugin_state_converter
