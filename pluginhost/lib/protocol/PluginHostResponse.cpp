/*
 * Text form of responses and the error reply's wire body: toString puts appendFields inside the
 * type name's parentheses, then appendTail, which a reply that knows its request fills.
 */
#include "protocol/PluginHostResponse.h"

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

base::core::String PluginHostResponse::toString() const
{
    base::core::StringBuilder builder;
    builder << getTypeName() << "(";
    appendFields(builder);
    builder << ")";
    appendTail(builder);
    return builder.toString();
}

void PluginHostReply::appendTail(base::core::StringBuilder& builder) const
{
    // Null until the reply is queued or read, and the text then ends at the closing parenthesis.
    if (_request)
        builder << " to request " << _request->toString();
}

void PluginHostErrorReply::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendStringField("_errorMessage", _errorMessage);
}

void PluginHostErrorReply::write(base::core::OutputStream& out) const
{
    out.writeString(_errorMessage);
}
