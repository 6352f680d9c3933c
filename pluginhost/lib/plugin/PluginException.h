#pragma once

// PluginException and its two fixed-text subclasses: the failures of loading a plug-in module,
// creating an instance or running an instance operation.
//
// The host turns them into error replies; the metadata service sends getErrorCode() with the
// message to the workstation, so the codes of PluginErrorCode are part of that wire form.
//
// Every class writes BASE_CORE_EXCEPTION_CLASS, so a clone keeps its dynamic class and its
// error code (a stored failure rethrown on another thread still says "not a plug-in").
//
// Threads: values; any thread.

#include <cstdint>

#include "base/core/Exception.h"

// The values of PluginException::getErrorCode.
enum PluginErrorCode : int32_t
{
    PLUGIN_ERROR = 0,
    PLUGIN_ERROR_NOT_A_PLUGIN = 1,
    PLUGIN_ERROR_WRONG_ARCHITECTURE = 2,
};

class PluginException : public base::core::Exception
{
    BASE_CORE_EXCEPTION_CLASS(PluginException)
public:
    explicit PluginException(const base::core::String& message) : Exception(message) {}

    virtual int32_t getErrorCode() const { return PLUGIN_ERROR; }
};

// A module file that loads but lacks its format's entry point. Message "Not a plug-in file".
class NotAPluginException : public PluginException
{
    BASE_CORE_EXCEPTION_CLASS(NotAPluginException)
public:
    NotAPluginException();

    int32_t getErrorCode() const override { return PLUGIN_ERROR_NOT_A_PLUGIN; }
};

// A module file built for a processor or platform this host cannot load.
// Message "Wrong architecture".
class WrongPluginArchitectureException : public PluginException
{
    BASE_CORE_EXCEPTION_CLASS(WrongPluginArchitectureException)
public:
    WrongPluginArchitectureException();

    int32_t getErrorCode() const override { return PLUGIN_ERROR_WRONG_ARCHITECTURE; }
};
