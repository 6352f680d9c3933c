// Fuzzes the readers of the records that messages carry: PluginAudioBus, PluginIOState,
// PluginParameterInfo, ContextMenuInfo (and its items) and the instance state snapshot
// PluginInstanceState.
//
// Input: byte 0 picks the record (low 3 bits, mod 6) and the byte order (bit 3: big-endian);
// the rest is the record's stream form.
// Properties: reading fails only with the stream's IOException family; a record read is written
// again and reads back to the same bytes.

#include <functional>
#include <string>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/OutputStream.h"
#include "pluginhost/lib/tests/support/MessageSamples.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginAudioBus.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/PluginInstanceState.h"
#include "support/FuzzTarget.h"

using namespace base::core;

namespace {

// Reads one record and returns a writer of what was read.
using Writer = std::function<void(OutputStream&)>;

template <class Record>
Writer keep(SmartPtr<Record> record)
{
    return [record](OutputStream& out) { record->write(out); };
}

Writer readRecord(int kind, InputStream& in)
{
    switch (kind) {
    case 0:
        return keep(SmartPtr<PluginAudioBus>(new PluginAudioBus(in)));
    case 1:
        return keep(SmartPtr<PluginIOState>(new PluginIOState(in)));
    case 2:
        return keep(SmartPtr<PluginParameterInfo>(new PluginParameterInfo(in)));
    case 3:
        return keep(ContextMenuInfo::read(in));
    case 4: {
        // A single item is written without its kind by the item itself; the list writer puts
        // the kind in front, so the round trip goes through a one-item list.
        SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
        menu->items.push_back(ContextMenuItemInfo::read(in));
        return [menu](OutputStream& out) {
            fuzz::Bytes list = fuzz::writtenBytes(out.getEndianMode(), [&](OutputStream& o) { menu->write(o); });
            out.write(list.data() + 4, list.size() - 4);  // without the count
        };
    }
    default:
        return keep(SmartPtr<PluginInstanceState>(new PluginInstanceState(in)));
    }
}

constexpr int kKinds = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = (data[0] & 7) % kKinds;
    const EndianMode mode = (data[0] & 8) ? BigEndian : LittleEndian;
    MemoryInputStream in(data + 1, size - 1, nullptr, mode);
    Writer written;
    try {
        written = readRecord(kind, in);
    } catch (const IOException&) {
        return 0;
    }
    const fuzz::Bytes first = fuzz::writtenBytes(mode, written);
    MemoryInputStream again(first.data(), first.size(), nullptr, mode);
    const fuzz::Bytes second = fuzz::writtenBytes(mode, readRecord(kind, again));
    FUZZ_CHECK(again.getPosition() == first.size());
    FUZZ_CHECK(second == first);
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    SmartPtr<PluginIOState> layout(new PluginIOState());
    layout->inputBuses.push_back(new PluginAudioBus("Main In", 0, 2, true));
    layout->inputBuses.push_back(new PluginAudioBus(u"Side \u00e9", 2, 1, false));
    layout->outputBuses.push_back(new PluginAudioBus("Main Out", 0, 2, true));
    layout->hasNoteInput = true;
    layout->latency = 128;
    SmartPtr<PluginInstanceState> state = wire_test::sampleState();
    SmartPtr<ContextMenuInfo> menu = wire_test::sampleMenu();

    const Writer writers[kKinds] = {
        [&](OutputStream& out) { layout->inputBuses[1]->write(out); },
        [&](OutputStream& out) { layout->write(out); },
        [&](OutputStream& out) { state->parameterStates[0]->info->write(out); },
        [&](OutputStream& out) { menu->write(out); },
        [&](OutputStream& out) {
            fuzz::Bytes list = fuzz::writtenBytes(out.getEndianMode(), [&](OutputStream& o) { menu->write(o); });
            out.write(list.data() + 4, list.size() - 4);
        },
        [&](OutputStream& out) { state->write(out); },
    };
    for (int kind = 0; kind < kKinds; ++kind) {
        seeds.addWritten("record" + std::to_string(kind) + "-le", LittleEndian, writers[kind],
                         {static_cast<uint8_t>(kind)});
        seeds.addWritten("record" + std::to_string(kind) + "-be", BigEndian, writers[kind],
                         {static_cast<uint8_t>(kind | 8)});
    }
}
