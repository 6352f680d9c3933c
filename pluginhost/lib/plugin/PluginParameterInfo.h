#pragma once

// PluginParameterInfo: the description of one parameter of a plug-in instance (ids, names,
// range, default and origin, value names and flags), as the instance keeps it in its parameter
// list and as it crosses the host protocol inside PluginInstanceState.
//
// The format code fills a new record through the instance's parameter operations; those belong
// to the plug-in instance model. This file holds the record and its stream form.
//
// Ownership: counted (SmartPtr). On the host the instance's parameter list and every snapshot
// taken from it share one object; `owner` is the instance that made it, not counted (null in a
// record read from a stream).
// Threads: the host changes a record only on its main thread; snapshots written on other threads
// only read it. A record read on the client is not changed afterwards.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/String.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

class PluginInstance;

class PluginParameterInfo : public base::core::Object
{
public:
    // listIndex -1, default and origin 0, texts null, no value names, all flags false.
    PluginParameterInfo(PluginInstance* owner, int32_t pluginIndex, int32_t id);
    // Reads the stream form (see write); owner null, listIndex -1, editing and hidden false.
    // A bool byte above 1 throws IOException "Unexpected value for bool", a negative value-name
    // count IOException, a short stream EOSException.
    explicit PluginParameterInfo(base::core::InputStream& in);

    // int32 id, int32 pluginIndex, String name, shortName, category, units, bools readOnly,
    // automatable, modulatable, polyphonicModulatable, toggle, stepped, int32 minValue,
    // maxValue, double defaultValue, originValue, int16 n, n String value names.
    void write(base::core::OutputStream& out) const;

    bool isToggle() const { return hasFlag(kToggle); }
    bool isStepped() const { return hasFlag(kStepped); }
    bool isEditing() const { return hasFlag(kEditing); }
    bool isHidden() const { return hasFlag(kHidden); }
    bool isReadOnly() const { return hasFlag(kReadOnly); }
    bool isAutomatable() const { return hasFlag(kAutomatable); }
    bool isModulatable() const { return hasFlag(kModulatable); }
    bool isPolyphonicModulatable() const { return hasFlag(kPolyphonicModulatable); }
    void setToggle(bool on) { setFlag(kToggle, on); }
    void setStepped(bool on) { setFlag(kStepped, on); }
    void setEditing(bool on) { setFlag(kEditing, on); }
    void setHidden(bool on) { setFlag(kHidden, on); }
    void setReadOnly(bool on) { setFlag(kReadOnly, on); }
    void setAutomatable(bool on) { setFlag(kAutomatable, on); }
    void setModulatable(bool on) { setFlag(kModulatable, on); }
    void setPolyphonicModulatable(bool on) { setFlag(kPolyphonicModulatable, on); }

    PluginInstance* owner = nullptr;
    int32_t pluginIndex = -1;
    // Position in the instance's parameter list; host side only, not in the stream form.
    int32_t listIndex = -1;
    int32_t id = 0;
    base::core::String name;
    base::core::String shortName;
    base::core::String category;
    base::core::String units;
    int32_t minValue = 0;
    int32_t maxValue = 0;
    double defaultValue = 0;
    // Normalized origin; -1 when the format gives none.
    double originValue = 0;
    std::vector<base::core::String> valueNames;

private:
    // The eight flags share one byte, by these bit numbers.
    enum Flag : uint8_t {
        kToggle = 1u << 0,
        kStepped = 1u << 1,
        kEditing = 1u << 2,
        kHidden = 1u << 3,
        kReadOnly = 1u << 4,
        kAutomatable = 1u << 5,
        kModulatable = 1u << 6,
        kPolyphonicModulatable = 1u << 7,
    };
    bool hasFlag(Flag flag) const { return (mFlags & flag) != 0; }
    void setFlag(Flag flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    uint8_t mFlags = 0;
};
