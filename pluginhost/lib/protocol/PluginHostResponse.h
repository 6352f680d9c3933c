#pragma once

// PluginHostResponse: a message from the plug-in host to its client. A PluginHostReply answers
// one request; a PluginHostNotification (PluginHostNotification.h) is raised by the host.
// This file also holds the two generic replies: PluginHostVoidReply (no fields) and
// PluginHostErrorReply (an error text; its type name is spelled "PluginHostErroyReply").
//
// Wire form: `write` writes the body that stands behind the host runtime's framing (for a reply:
// the async id of its request and an ok flag, false only for the error reply). On the client a
// reply is read through PluginHostRequest::createReply of the request it answers.
//
// Text form: the type name, "(", the fields, ")", then appendTail: for a reply whose request is
// known " to request " and the request's text form, e.g.
// PluginHostVoidReply() to request PingRequest().
//
// Ownership: counted (SmartPtr), Object's class allocation. A reply holds its request.
// Threads: built on the host's main thread (or the client's response reader), queued, then
// written by the thread that sends the queue; immutable once queued.

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "protocol/PluginHostRequest.h"

class PluginHostResponse : public base::core::Object
{
public:
    // Class constant: false for replies, true for notifications.
    virtual bool isNotification() const = 0;
    virtual const char* getTypeName() const = 0;
    virtual void appendFields(base::core::StringBuilder&) const {}
    // What follows the closing parenthesis of the text form.
    virtual void appendTail(base::core::StringBuilder&) const {}
    virtual void write(base::core::OutputStream& out) const = 0;
    // True only for CreateParameterContextMenuNotification: queueing it sends the whole queue.
    virtual bool flushImmediately() const { return false; }

    base::core::String toString() const override;
};

class PluginHostReply : public PluginHostResponse
{
public:
    bool isNotification() const final { return false; }
    // " to request " and the request's text form, once the reply knows its request.
    void appendTail(base::core::StringBuilder& builder) const override;
    // Most replies carry nothing on the wire: their fields come from the request on the client.
    void write(base::core::OutputStream&) const override {}
    // True only for PluginHostErrorReply; the framing's ok flag is its negation.
    virtual bool isError() const { return false; }

    // The request answered; null until the reply is queued (host) or read (client).
    base::core::SmartPtr<PluginHostRequest> _request;
};

class PluginHostVoidReply : public PluginHostReply
{
public:
    const char* getTypeName() const override { return "PluginHostVoidReply"; }
};

class PluginHostErrorReply : public PluginHostReply
{
public:
    PluginHostErrorReply() = default;
    explicit PluginHostErrorReply(const base::core::String& errorMessage)
        : _errorMessage(errorMessage)
    {
    }

    // The misspelling is the name that logs and peers know.
    const char* getTypeName() const override { return "PluginHostErroyReply"; }
    void appendFields(base::core::StringBuilder& builder) const override;
    // The error text as one String.
    void write(base::core::OutputStream& out) const override;
    bool isError() const override { return true; }

    base::core::String _errorMessage;
};
