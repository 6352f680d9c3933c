/*
 * Out-of-line members of the exception classes: the root destructor, constructors whose messages
 * are built by prefixing a fixed text, and a clone of InvalidUUIDException that drops its related
 * reference.
 */
#include "base/core/Exception.h"

#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

// Builds the finished message as one expression so the subclass constructors can pass it to their
// base inside the initializer list.
String prefixed(const char* prefix, const String& text)
{
    StringBuilder message(prefix);
    message.append(text);
    return message.toString();
}

}  // namespace

Exception::~Exception() = default;

EOSException::EOSException() : IOException(String("End of stream")) {}

EOSException::EOSException(const String& reason)
    : IOException(prefixed("End of stream: ", reason))
{
}

NumberFormatException::NumberFormatException(const String& text)
    : Exception(prefixed("Invalid number: ", text)), mText(text)
{
}

NumberFormatException::~NumberFormatException() = default;

InvalidUUIDException::InvalidUUIDException(const String& message,
                                           const SmartPtr<RefCountable>& related)
    : Exception(message), mRelated(related)
{
}

InvalidUUIDException::~InvalidUUIDException() = default;

Exception* InvalidUUIDException::clone() const
{
    // The copy constructor copies mRelated too, adding a count, so it is reset right after.
    auto* copy = new InvalidUUIDException(*this);
    copy->mRelated = nullptr;
    return copy;
}

}  // namespace base::core
