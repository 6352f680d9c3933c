#pragma once

// base::core::Exception: the root of every failure raised by the base library and the layers
// above it, and the library's own concrete exception classes.
//
// Exceptions are thrown by value and caught by reference. Each carries a message (the null
// String means empty) and an optional cause, which nothing in the system sets but which copies
// and clones carry along. The root is reference counted so that a heap copy made by clone() can
// be kept in a SmartPtr, for example to hand a failure from a worker thread to the thread that
// waits for it:
//
//   SmartPtr<Exception> failure(caught.clone());
//   ...
//   failure->rethrow();   // caught by the same catch clauses as the original
//
// Every concrete class must write BASE_CORE_EXCEPTION_CLASS(ClassName) in its body: it supplies
// clone() and rethrow() for the exact dynamic class, so that a rethrown clone is neither sliced
// to a base class nor missed by a handler of its own type. Derive further classes in the same
// way (class PluginException : public Exception { BASE_CORE_EXCEPTION_CLASS(PluginException) ...}).
//
// Threads: an exception is a value; a clone held in a SmartPtr may be passed between threads,
// its message and cause are never changed after construction.

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#define BASE_CORE_EXCEPTION_CLASS(ClassName)                                                     \
public:                                                                                         \
    ::base::core::Exception* clone() const override { return new ClassName(*this); }            \
    [[noreturn]] void rethrow() const override { throw *this; }                                 \
                                                                                                \
private:

namespace base::core {

class Exception : public RefCountable
{
public:
    // Shares message and cause; the copy starts with a count of 0.
    Exception(const Exception& other) = default;
    ~Exception() override;

    // A heap copy of the same concrete class (count 0, sharing message and cause).
    virtual Exception* clone() const = 0;
    virtual const String& getMessage() const { return mMessage; }
    // Throws a copy of this exception as its own dynamic class.
    [[noreturn]] virtual void rethrow() const = 0;

    const SmartPtr<Exception>& getCause() const { return mCause; }

protected:
    explicit Exception(const String& message) : mMessage(message) {}
    Exception& operator=(const Exception&) = default;

private:
    String mMessage;
    SmartPtr<Exception> mCause;
};

// Every input/output failure: streams, files, pipes, shared memory, sockets, message readers.
class IOException : public Exception
{
    BASE_CORE_EXCEPTION_CLASS(IOException)
public:
    explicit IOException(const String& message) : Exception(message) {}
};

// Reading past the end of a stream, or a pipe that broke or disconnected.
class EOSException : public IOException
{
    BASE_CORE_EXCEPTION_CLASS(EOSException)
public:
    // Message "End of stream".
    EOSException();
    // Message "End of stream: " followed by the reason.
    explicit EOSException(const String& reason);
};

// A socket read found the peer closed; the message is always empty.
class ConnectionClosedException : public IOException
{
    BASE_CORE_EXCEPTION_CLASS(ConnectionClosedException)
public:
    ConnectionClosedException() : IOException(String()) {}
};

// Bytes that are not valid in the encoding they are decoded with.
class TextDecodingException : public IOException
{
    BASE_CORE_EXCEPTION_CLASS(TextDecodingException)
public:
    explicit TextDecodingException(const String& message) : IOException(message) {}
};

// A character that the target encoding cannot represent.
class TextEncodingException : public IOException
{
    BASE_CORE_EXCEPTION_CLASS(TextEncodingException)
public:
    explicit TextEncodingException(const String& message) : IOException(message) {}
};

// A text that does not parse as a number; the message is "Invalid number: " and the text.
class NumberFormatException : public Exception
{
    BASE_CORE_EXCEPTION_CLASS(NumberFormatException)
public:
    explicit NumberFormatException(const String& text);
    ~NumberFormatException() override;

    // The text that failed to parse.
    const String& getText() const { return mText; }

private:
    String mText;
};

// An argument that matches no accepted form (for example a socket connection string).
class InvalidArgumentException : public Exception
{
    BASE_CORE_EXCEPTION_CLASS(InvalidArgumentException)
public:
    explicit InvalidArgumentException(const String& message) : Exception(message) {}
};

// A child process could not be started.
class ProcessException : public Exception
{
    BASE_CORE_EXCEPTION_CLASS(ProcessException)
public:
    explicit ProcessException(const String& message) : Exception(message) {}
};

// A malformed UUID text. It holds one counted reference to a related object of the thrower's
// choice (null when none); clones share the message and cause but not that reference.
class InvalidUUIDException : public Exception
{
public:
    explicit InvalidUUIDException(const String& message,
                                  const SmartPtr<RefCountable>& related = nullptr);
    ~InvalidUUIDException() override;

    Exception* clone() const override;
    [[noreturn]] void rethrow() const override { throw *this; }

    const SmartPtr<RefCountable>& getRelated() const { return mRelated; }

private:
    SmartPtr<RefCountable> mRelated;
};

} // namespace base::core
