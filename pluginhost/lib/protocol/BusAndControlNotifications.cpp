/*
 * Reads and writes the wire fields of the bus-and-control notifications and prints the one text
 * field. Each class's readFields consumes exactly what its writeFields produces, in the same
 * order, so a field added to one side must be added to the other at the same place. The
 * renamed-bus helpers serve both bus lists of BusNamesChangedNotification. Every reader appends to
 * the object's vectors rather than replacing them.
 */
#include "protocol/BusAndControlNotifications.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "protocol/WireCounts.h"

using base::core::SmartPtr;

namespace {

using RenamedBusList = std::vector<SmartPtr<RenamedBus>>;

void readRenamedBuses(base::core::InputStream& in, RenamedBusList& buses)
{
    int32_t count = protocol_wire::readCount32(in, "renamed bus");
    for (int32_t i = 0; i < count; ++i) {
        // Each entry is a fresh counted object, held by the list through SmartPtr.
        SmartPtr<RenamedBus> bus(new RenamedBus());
        bus->busIndex = in.readInt32();
        bus->name = in.readString();
        buses.push_back(bus);
    }
}

void writeRenamedBuses(base::core::OutputStream& out, const RenamedBusList& buses)
{
    // The count goes out as int32 ahead of the entries, the shape readRenamedBuses expects.
    out.writeInt32(static_cast<int32_t>(buses.size()));
    for (const auto& bus : buses) {
        out.writeInt32(bus->busIndex);
        out.writeString(bus->name);
    }
}

}  // namespace

void BusNamesChangedNotification::readFields(base::core::InputStream& in)
{
    // Inputs first, then outputs, the same order writeFields uses; swapping either side would give
    // each list the other's names.
    readRenamedBuses(in, _inputBuses);
    readRenamedBuses(in, _outputBuses);
}

void BusNamesChangedNotification::writeFields(base::core::OutputStream& out) const
{
    writeRenamedBuses(out, _inputBuses);
    writeRenamedBuses(out, _outputBuses);
}

void DefineKeyNamesNotification::readFields(base::core::InputStream& in)
{
    _hasNames = in.readBool();
    if (!_hasNames)
        return;
    _allChannels = in.readBool();
    // Decides how many strings follow: with _allChannels true, 16 x 128 = 2048 strings are read;
    // with it false, only channel 0's 128.
    int32_t channels = _allChannels ? kChannelCount : 1;
    for (int32_t channel = 0; channel < channels; ++channel) {
        for (int32_t key = 0; key < kKeyCount; ++key)
            _keyNames[channel][key] = in.readString();
    }
}

void DefineKeyNamesNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeBool(_hasNames);
    if (!_hasNames)
        return;
    out.writeBool(_allChannels);
    // Same count rule as the reader, so the flag just written tells the reader how many strings
    // follow.
    int32_t channels = _allChannels ? kChannelCount : 1;
    for (int32_t channel = 0; channel < channels; ++channel) {
        for (int32_t key = 0; key < kKeyCount; ++key)
            out.writeString(_keyNames[channel][key]);
    }
}

void DefineRemoteControlsNotification::readFields(base::core::InputStream& in)
{
    int32_t pageCount = protocol_wire::readCount32(in, "remote controls page");
    for (int32_t i = 0; i < pageCount; ++i) {
        RemoteControlsPage page;
        page.pageId = in.readInt32();
        page.pageName = in.readString();
        page.sectionName = in.readString();
        // Each page carries its own id count, read after the page's two names.
        int32_t idCount = protocol_wire::readCount32(in, "remote controls parameter id");
        for (int32_t j = 0; j < idCount; ++j)
            page.parameterIds.push_back(in.readInt32());
        // Moved in, so the page's id vector is not copied.
        _pages.push_back(std::move(page));
    }
}

void DefineRemoteControlsNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(static_cast<int32_t>(_pages.size()));
    for (const auto& page : _pages) {
        out.writeInt32(page.pageId);
        out.writeString(page.pageName);
        out.writeString(page.sectionName);
        out.writeInt32(static_cast<int32_t>(page.parameterIds.size()));
        for (int32_t id : page.parameterIds)
            out.writeInt32(id);
    }
}

void SuggestRemoteControlsPageNotification::appendFields(base::core::StringBuilder& builder) const
{
    builder.appendIntField("_pagesId", _pagesId);
}

void SuggestRemoteControlsPageNotification::readFields(base::core::InputStream& in)
{
    _pagesId = in.readInt32();
}

void SuggestRemoteControlsPageNotification::writeFields(base::core::OutputStream& out) const
{
    out.writeInt32(_pagesId);
}
