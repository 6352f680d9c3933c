#pragma once

// The notifications that describe structure an instance offers beside its parameters: buses
// whose names the plug-in changed, the names of keys (notes) on up to 16 MIDI channels, the
// plug-in's pages of remote controls and the page it suggests showing. Only
// SuggestRemoteControlsPageNotification prints a field.
//
// Ownership and threads: as PluginHostNotification.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "protocol/PluginHostNotification.h"

// One bus whose name changed: its index among the instance's input or output buses and the new
// name. Counted; not changed after it was built or read.
class RenamedBus : public base::core::Object
{
public:
    RenamedBus() = default;
    RenamedBus(int32_t busIndex, const base::core::String& name) : busIndex(busIndex), name(name) {}

    int32_t busIndex = 0;
    base::core::String name;
};

// Wire: int32 n, n x {int32 bus index, String name} for the inputs, then the same for the
// outputs. Negative counts throw IOException.
class BusNamesChangedNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(BusNamesChangedNotification)
public:
    BusNamesChangedNotification() = default;

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    std::vector<base::core::SmartPtr<RenamedBus>> _inputBuses;
    std::vector<base::core::SmartPtr<RenamedBus>> _outputBuses;
};

// Wire: bool has names; only when true: bool all channels, then 128 Strings (keys 0..127) of
// channel 0 and, when all channels is true, 128 for each of channels 1..15. A key without a name
// travels as the empty String. Entries not read stay null.
class DefineKeyNamesNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(DefineKeyNamesNotification)
public:
    static constexpr int32_t kChannelCount = 16;
    static constexpr int32_t kKeyCount = 128;

    DefineKeyNamesNotification() = default;

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    // Held inline: one notification per instance start, no per-channel allocation.
    base::core::String _keyNames[kChannelCount][kKeyCount];
    bool _hasNames = false;
    // True for CLAP instances, which name keys on all 16 channels; else channel 0 only.
    bool _allChannels = false;
};

// One page of remote controls: the plug-in's page id, page and section names, and the parameter
// ids of its controls in control order (a CLAP page has 8).
struct RemoteControlsPage {
    int32_t pageId = 0;
    base::core::String pageName;
    base::core::String sectionName;
    std::vector<int32_t> parameterIds;
};

// Wire: int32 page count, then per page int32 id, String page name, String section name, int32
// k, k int32 parameter ids. Negative counts throw IOException.
class DefineRemoteControlsNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(DefineRemoteControlsNotification)
public:
    DefineRemoteControlsNotification() = default;

    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    std::vector<RemoteControlsPage> _pages;
};

// Wire and text: int32 _pagesId, the suggested page.
class SuggestRemoteControlsPageNotification : public PluginHostNotification
{
    PLUGINHOST_NOTIFICATION(SuggestRemoteControlsPageNotification)
public:
    SuggestRemoteControlsPageNotification() = default;
    explicit SuggestRemoteControlsPageNotification(int32_t pagesId) : _pagesId(pagesId) {}

    void appendFields(base::core::StringBuilder& builder) const override;
    void readFields(base::core::InputStream& in) override;
    void writeFields(base::core::OutputStream& out) const override;

    int32_t _pagesId = 0;
};
