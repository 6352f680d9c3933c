/*
 * Gives the two fixed-message subclasses their texts.
 */
#include "plugin/PluginException.h"

NotAPluginException::NotAPluginException() : PluginException("Not a plug-in file") {}

WrongPluginArchitectureException::WrongPluginArchitectureException()
    : PluginException("Wrong architecture")
{
}
