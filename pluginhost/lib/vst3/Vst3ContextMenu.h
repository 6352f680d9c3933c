#pragma once

// Parameter context menus of a VST 3 editor (IComponentHandler3::createContextMenu). The
// engine owns the host's entries of a parameter's menu: the instance asks it for them and hands
// the plug-in an IContextMenu that already holds them. The plug-in may add entries of its own,
// then either ask the engine to show its menu (popup) or show the menu itself and run the
// engine's entries through their targets; each of those becomes a notification to the engine.
//
// Ownership: both classes are counted (atomic, 1 after construction) and each holds a counted
// reference to its instance, so a menu or target that a plug-in keeps or runs late always finds
// a live instance (what it does then is skipped once the instance is shut down). The menu holds
// one reference on each non-null target.
//
// Threads: any thread may call them; everything that reaches the engine runs on the main thread
// (at once there, else posted with the instance held). The item lists are not locked: the
// thread that holds the menu uses them.

#include <atomic>
#include <vector>

#include "base/core/SmartPtr.h"
#include "plugin/ContextMenuItemInfo.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

class Vst3PluginInstance;

// Drops one reference of a counted menu object; the last deletes it. A plug-in that releases
// more than it took does not free it twice.
template <typename Counted>
Steinberg::uint32 releaseCountedObject(std::atomic<Steinberg::uint32>& references, Counted* object)
{
    Steinberg::uint32 current = references.load();
    do {
        if (current == 0)
            return 0;
    } while (!references.compare_exchange_weak(current, current - 1));
    if (current == 1)
        delete object;
    return current - 1;
}

class Vst3ParameterContextMenu final : public Steinberg::Vst::IContextMenu
{
public:
    Vst3ParameterContextMenu(Vst3PluginInstance& instance, Steinberg::Vst::ParamID id);
    Vst3ParameterContextMenu(const Vst3ParameterContextMenu&) = delete;
    Vst3ParameterContextMenu& operator=(const Vst3ParameterContextMenu&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::int32 PLUGIN_API getItemCount() override;
    // An index outside 0..count-1 answers kInvalidArgument and leaves the outputs untouched.
    Steinberg::tresult PLUGIN_API getItem(Steinberg::int32 index, Item& item,
                                          Steinberg::Vst::IContextMenuTarget** target) override;
    Steinberg::tresult PLUGIN_API addItem(const Item& item, Steinberg::Vst::IContextMenuTarget* target) override;
    // Not offered: kNotImplemented.
    Steinberg::tresult PLUGIN_API removeItem(const Item& item, Steinberg::Vst::IContextMenuTarget* target) override;
    // Asks the engine to show its menu at (x, y) of the editor; does not wait.
    Steinberg::tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override;

    Steinberg::Vst::ParamID getParameterId() const { return mParameterId; }

    // Bounds the plug-in's own entries: a plug-in that adds in a loop cannot grow the menu
    // without limit.
    static constexpr size_t kMaxItems = 4096;

private:
    template <typename Counted>
    friend Steinberg::uint32 releaseCountedObject(std::atomic<Steinberg::uint32>&, Counted*);
    ~Vst3ParameterContextMenu();

    std::atomic<Steinberg::uint32> mReferences{1};
    base::core::SmartPtr<Vst3PluginInstance> mInstance;
    const Steinberg::Vst::ParamID mParameterId;
    std::vector<Item> mItems;
    std::vector<Steinberg::Vst::IContextMenuTarget*> mTargets;
};

// The target of one engine entry: running it tells the engine which entry was chosen.
class ClientActionContextMenuTarget final : public Steinberg::Vst::IContextMenuTarget
{
public:
    ClientActionContextMenuTarget(Vst3PluginInstance& instance, Steinberg::Vst::ParamID id, int32_t actionId);
    ClientActionContextMenuTarget(const ClientActionContextMenuTarget&) = delete;
    ClientActionContextMenuTarget& operator=(const ClientActionContextMenuTarget&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    // The tag is not looked at: the target knows its entry.
    Steinberg::tresult PLUGIN_API executeMenuItem(Steinberg::int32 tag) override;

    int32_t getActionId() const { return mActionId; }

private:
    template <typename Counted>
    friend Steinberg::uint32 releaseCountedObject(std::atomic<Steinberg::uint32>&, Counted*);
    ~ClientActionContextMenuTarget();

    std::atomic<Steinberg::uint32> mReferences{1};
    base::core::SmartPtr<Vst3PluginInstance> mInstance;
    const Steinberg::Vst::ParamID mParameterId;
    const int32_t mActionId;
};

// Turns the engine's entries into menu items (one addItem per entry).
class Vst3ParameterContextMenuBuilder : public ContextMenuItemInfoVisitor
{
public:
    Vst3ParameterContextMenuBuilder(Vst3PluginInstance& instance, Vst3ParameterContextMenu& menu)
        : mInstance(instance), mMenu(menu)
    {
    }
    void visitAction(ActionContextMenuItemInfo& item) override;
    void visitToggle(ToggleContextMenuItemInfo& item) override;
    void visitSeparator(SeparatorContextMenuItemInfo& item) override;
    void visitTitle(TitleContextMenuItemInfo& item) override;

    // The name in a String128: at most 127 UTF-16 units, the rest zero.
    static void copyName(const base::core::String& name, Steinberg::Vst::String128 out);

private:
    void addEngineEntry(const base::core::String& name, int32_t flags, int32_t actionId);

    Vst3PluginInstance& mInstance;
    Vst3ParameterContextMenu& mMenu;
};
