/*
 * Serves one socket connection that drives a single CLAP state converter. run reads a command byte
 * and dispatches to load, convertState, convertNormalizedValue or convertNormalizedOffset. Each
 * handler reads its own fields from mIn and answers with one reply on mOut. load replaces mLibrary
 * and mConverter, and each conversion answers a failure reply while no converter is loaded.
 * readFromState and writeToState adapt the state files to CLAP streams, turning exceptions into
 * failed flags and -1. runStateConverterAction owns the session for one connection, and
 * runStateConverterScanTool loads a module only to log its converters.
 */
#include "tools/StateConverterSession.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPlugin.h"
#include "tools/PluginStateFiles.h"
#include "tools/PluginTexts.h"
#include "tools/WireStrings.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace zelvor::plugin_state_converter {

namespace {

// Size of the buffer a converter writes its error text into; the last byte is forced to zero after
// the call.
constexpr size_t kErrorBufferBytes = 1024;

// Read callback for clap_istream, whose ctx is the PluginStateReader. Once the reader has failed,
// every later read answers -1. An exception from read marks it failed instead of passing into the
// plug-in, which noexcept also enforces.
int64_t readFromState(const clap_istream* stream, void* buffer, uint64_t size) noexcept
{
    auto* reader = static_cast<PluginStateReader*>(stream->ctx);
    if (reader->failed)
        return -1;
    try {
        return reader->read(buffer, size);
    } catch (...) {
        reader->failed = true;
        return -1;
    }
}

// Write callback. A size with its top bit set cannot be reported as a positive int64_t, so it is
// refused; otherwise the full size is returned once write returns without throwing.
int64_t writeToState(const clap_ostream* stream, const void* buffer, uint64_t size) noexcept
{
    auto* writer = static_cast<PluginStateWriter*>(stream->ctx);
    if (writer->failed || static_cast<int64_t>(size) < 0)
        return -1;
    try {
        writer->write(buffer, size);
        return static_cast<int64_t>(size);
    } catch (...) {
        writer->failed = true;
        return -1;
    }
}

void logInfo(const StringBuilder& text)
{
    base::core::log(String(), base::core::LogSeverity::Info, text.toString());
}

// A state file's header failed: the peer hears why, then the session ends as designed.
[[noreturn]] void rethrowAfter(const std::exception_ptr& failure)
{
    std::rethrow_exception(failure);
}

}  // namespace

// to_chars with general format and precision 6 gives "1e+20" for 1e20, which has no dot and so
// becomes "1e+20.0". Infinity prints "inf" and, not being finite, gets no suffix.
String formatRequestedValue(double value)
{
    if (std::isnan(value))
        return String("nan");
    // 64 bytes hold any general-format double of precision 6 with its sign and exponent.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    std::string printed(text, result.ptr);
    if (printed.find('.') == std::string::npos && std::isfinite(value))
        printed += ".0";
    return String(printed.c_str());
}

StateConverterSession::StateConverterSession(const SmartPtr<base::core::Socket>& socket)
    : mSocket(socket), mIn(socket->getInputStream()), mOut(socket->getOutputStream())
{
}

// Drops the converter and library before the streams and socket, so the converter is destroyed
// while its module is still held.
StateConverterSession::~StateConverterSession()
{
    dropConverter();
    mOut = nullptr;
    mIn = nullptr;
    mSocket = nullptr;
}

void StateConverterSession::dropConverter()
{
    mConverter = nullptr;
    mLibrary = nullptr;
}

// A failure reply is the code byte followed by a String, flushed so the peer has it before the
// next command is read.
void StateConverterSession::reply(int code, const String& message)
{
    mOut->writeByte(code);
    mOut->writeString(message);
    mOut->flush();
}

int32_t StateConverterSession::run()
{
    for (;;) {
        int command = 0;
        try {
            command = mIn->readByte();
        } catch (const base::core::ConnectionClosedException&) {
            return 0;
        }
        // A negative byte from readByte is treated like a closed connection and ends the loop with
        // 0.
        if (command < 0)
            return 0;
        switch (command) {
        case 1:
            load();
            break;
        case 2:
            convertState();
            break;
        case 3:
            convertNormalizedValue();
            break;
        case 4:
            convertNormalizedOffset();
            break;
        // An unknown byte is answered with kLoadFailed and then ends the session, since the fields
        // that would follow it cannot be parsed.
        default: {
            StringBuilder text;
            text << "unexpected command: " << command;
            const String message = text.toString();
            reply(kLoadFailed, message);
            throw base::core::IOException(message);
        }
        }
    }
}

// The old converter and library are dropped before the fields are read. A failed load therefore
// leaves nothing loaded, and later conversions answer "no converter loaded".
void StateConverterSession::load()
{
    dropConverter();
    const String path = tool_wire::readString(*mIn);
    const String converterId = tool_wire::readString(*mIn);
    SmartPtr<ClapPlugin> plugin(new ClapPlugin(nullptr, path));
    try {
        plugin->load();
    } catch (const base::core::Exception& failure) {
        // The module's failure is the peer's answer; nothing is half set up, so the session
        // goes on.
        StringBuilder text;
        text << "couldn't load the clap plugin " << path << ": " << failure.getMessage();
        reply(kLoadFailed, text.toString());
        return;
    }
    SmartPtr<Library> library(new Library(plugin.get()));
    // The library now holds the module, so dropping this reference leaves the library as its only
    // holder here.
    plugin = nullptr;
    if (!library->init()) {
        StringBuilder text;
        text << "couldn't intialize the converter library for the clap plugin: " << path;
        reply(kLoadFailed, text.toString());
        return;
    }
    SmartPtr<Converter> converter = library->findConverter(converterId);
    if (converter == nullptr) {
        StringBuilder text;
        text << "couldn't find the converter `" << converterId << "` with the clap plugin: " << path;
        converter = nullptr;
        reply(kLoadFailed, text.toString());
        return;
    }
    // Both are stored only after every step succeeded. The library is kept alongside the converter
    // so the converter's module stays loaded.
    mLibrary = library;
    mConverter = converter;
    mOut->writeByte(kLoaded);
    mOut->flush();
}

// Both paths are read before the converter check, so the input stays aligned with the next command
// even when nothing is loaded.
void StateConverterSession::convertState()
{
    const String inputPath = tool_wire::readString(*mIn);
    const String outputPath = tool_wire::readString(*mIn);
    if (mConverter == nullptr) {
        reply(kStateFailed, String("no converter loaded"));
        return;
    }
    const clap_plugin_state_converter_descriptor& descriptor = mConverter->descriptor();
    std::unique_ptr<PluginStateReader> reader;
    std::unique_ptr<PluginStateWriter> writer;
    try {
        // The writer is made only once a reader exists. A null from either factory means an
        // unsupported format; an exception ends the session after its reply.
        reader = createStateReader(descriptor.src_plugin_id, inputPath);
        if (reader != nullptr)
            writer = createStateWriter(descriptor.dst_plugin_id, outputPath);
    } catch (const base::core::Exception& failure) {
        // Captured before reply writes, so the same exception leaves run after the peer has its
        // answer.
        const std::exception_ptr kept = std::current_exception();
        reply(kStateFailed, failure.getMessage());
        rethrowAfter(kept);
    }
    if (reader == nullptr || writer == nullptr) {
        // Names the side whose format is unsupported: the source when there is no reader, else the
        // destination.
        const clap_universal_plugin_id& id = reader == nullptr ? descriptor.src_plugin_id : descriptor.dst_plugin_id;
        StringBuilder text;
        text << "unsupported plugin state format: " << plugin_texts::raw(id.abi);
        reply(kStateFailed, text.toString());
        return;
    }

    // The streams hand the reader and writer as ctx to the callbacks above.
    const clap_istream in{reader.get(), &readFromState};
    const clap_ostream out{writer.get(), &writeToState};
    // Zeroed so that a buffer the plug-in never touches reads as empty text.
    char error[kErrorBufferBytes] = {};
    clap_plugin_state_converter* converter = mConverter->get();
    const bool converted = clapPluginCall(false, [&] {
        return converter->convert_state(converter, &in, &out, error, sizeof error);
    });
    // Terminates the text even when the plug-in filled every byte without a zero.
    error[sizeof error - 1] = '\0';
    bool written = false;
    // The output is closed only after a successful conversion with no failed read. A close that
    // throws or marks the writer failed leaves written false.
    if (converted && !reader->failed) {
        try {
            writer->close();
            written = !writer->failed;
        } catch (const base::core::Exception&) {
            writer->failed = true;
        }
    }
    const bool readFailed = reader->failed;
    // The files are done with before the answer: a failed writer's temporary file is gone by the
    // time the peer hears of the failure and looks at the output.
    writer = nullptr;
    reader = nullptr;
    // Replies in this precedence: the converter's own error, then a read failure, then a write
    // failure. A converter returning true after a read callback failed therefore answers "error
    // while reading input state".
    if (!converted) {
        reply(kStateFailed, plugin_texts::raw(error));
    } else if (readFailed) {
        reply(kStateFailed, String("error while reading input state"));
    } else if (!written) {
        reply(kStateFailed, String("error while writting output state"));
    } else {
        mOut->writeByte(kStateConverted);
        mOut->flush();
    }
}

void StateConverterSession::convertNormalizedValue()
{
    const int32_t id = mIn->readInt32();
    const double value = mIn->readDouble();
    if (mConverter == nullptr) {
        reply(kValueFailed, String("no converter loaded"));
        return;
    }
    // NaN fails both comparisons; it is no normalized value either.
    if (!(value >= 0.0 && value <= 1.0)) {
        StringBuilder text;
        text << "requested to convert value that isn't normalized: " << formatRequestedValue(value);
        reply(kValueFailed, text.toString());
        return;
    }
    // Stays CLAP_INVALID_ID in the reply if the converter reports success without setting the id.
    clap_id destinationId = CLAP_INVALID_ID;
    double destinationValue = 0.0;
    clap_plugin_state_converter* converter = mConverter->get();
    const bool converted = clapPluginCall(false, [&] {
        return converter->convert_normalized_value(converter, static_cast<clap_id>(id), value,
                                                   &destinationId, &destinationValue);
    });
    if (!converted) {
        reply(kValueFailed, String("value convertion failed"));
        return;
    }
    mOut->writeByte(kValueConverted);
    // clap_id is sent as int32, so an id above INT32_MAX arrives negative.
    mOut->writeInt32(static_cast<int32_t>(destinationId));
    mOut->writeDouble(destinationValue);
    mOut->flush();
}

// Converts an offset by probing the source parameter at 0.5 and 0.6 and scaling by the slope. If
// 0.5 maps to 0.25 and 0.6 to 0.3, an offset of 0.2 becomes about 0.2 * 10 * 0.05 = 0.1.
void StateConverterSession::convertNormalizedOffset()
{
    const int32_t id = mIn->readInt32();
    const double offset = mIn->readDouble();
    if (mConverter == nullptr) {
        reply(kOffsetFailed, String("no converter loaded"));
        return;
    }
    clap_plugin_state_converter* converter = mConverter->get();
    // Resets both outputs before each call so that a probe the plug-in leaves untouched does not
    // keep stale values.
    auto probe = [&](double value, clap_id& destinationId, double& destinationValue) {
        destinationId = CLAP_INVALID_ID;
        destinationValue = 0.0;
        return clapPluginCall(false, [&] {
            return converter->convert_normalized_value(converter, static_cast<clap_id>(id), value,
                                                       &destinationId, &destinationValue);
        });
    };
    clap_id idA = CLAP_INVALID_ID;
    clap_id idB = CLAP_INVALID_ID;
    double valueA = 0.0;
    double valueB = 0.0;
    if (!probe(0.5, idA, valueA) || !probe(0.6, idB, valueB)) {
        reply(kOffsetFailed, String("value convertion failed"));
        return;
    }
    // Both probes must land on one destination parameter, or the offset has no single target.
    if (idA != idB) {
        reply(kOffsetFailed, String("got two different dst parameter ids for the same src parameter id"));
        return;
    }
    // 1 / (0.6 - 0.5) in doubles: the smallest double above 10.
    const double scale = std::nextafter(10.0, 11.0);
    mOut->writeByte(kOffsetConverted);
    mOut->writeInt32(static_cast<int32_t>(idA));
    // The offset itself is not range-checked, so negative or large offsets are scaled the same
    // way.
    mOut->writeDouble((offset * scale) * (valueB - valueA));
    mOut->flush();
}

// Only a base::core::Exception ends with 1 and a log line. The session is destroyed inside the
// try, so its converter and module are released before the return.
int32_t runStateConverterAction(const String& connection)
{
    try {
        SmartPtr<base::core::Socket> socket = base::core::Socket::connect(connection);
        auto session = std::make_unique<StateConverterSession>(socket);
        // The session holds the socket now; this reference is dropped so the session is its only
        // holder here.
        socket = nullptr;
        const int32_t result = session->run();
        session = nullptr;
        return result;
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "PluginHost: The state converter session ended: " << failure.getMessage();
        base::core::logError(text.toString());
        return 1;
    }
}

// Returns 1 when loading throws or the module has no usable factory. Otherwise returns 0, even
// when no converter is listed.
int32_t runStateConverterScanTool(const String& path)
{
    SmartPtr<ClapPlugin> plugin(new ClapPlugin(nullptr, path));
    try {
        plugin->load();
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Could not load the CLAP module " << path << ": " << failure.getMessage();
        base::core::logError(text.toString());
        return 1;
    }
    SmartPtr<Library> library(new Library(plugin.get()));
    plugin = nullptr;
    {
        StringBuilder text;
        text << "Successfully loaded ClapPluginStateConveter library: " << path;
        logInfo(text);
    }
    if (!library->init()) {
        StringBuilder text;
        text << "Failed to initialize ClapPluginStateConveter library: " << path;
        base::core::logError(text.toString());
        return 1;
    }
    {
        StringBuilder text;
        text << "Successfully initialized ClapPluginStateConveter library: " << path;
        logInfo(text);
    }
    library->describe();
    return 0;
}

}  // namespace zelvor::plugin_state_converter
