#pragma once
// The test plug-in's use of the host's context menus ("clap.context-menu/1"): it asks the host
// to fill a menu for its gain parameter, keeps what the builder received, runs one of the
// received entries and asks the host to show its menu (see the menu actions in
// TestPluginModes.h). What each action found is handed back as the value of one read-only
// parameter, which the host reads like any other value.
//
// Owned by its TestPlugin. Actions may run on any thread (the thread that delivers the action
// event); the kept menu is under a lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "clap/abi/Host.h"
#include "clap/abi/ext/ContextMenu.h"

namespace zelvor::testplugin {

class TestPluginContextMenu {
public:
    // The parameter an action sets and its new value.
    struct Outcome {
        uint32_t paramId;
        double value;
    };

    explicit TestPluginContextMenu(const clap_host* host) : host_(host) {}

    // Runs one of the menu actions.
    Outcome run(int action);

private:
    struct Item {
        uint32_t kind;
        std::string label;
        bool enabled;
        bool checked;
        clap_id actionId;
    };
    // The state of one builder handed to the host.
    struct Builder {
        clap_context_menu_builder builder;
        TestPluginContextMenu* owner;
        std::vector<Item> items;
        // Nesting: the builder asks for the menu again on its first item of each level.
        bool nest = false;
        uint32_t level = 1;
        uint32_t deepestAnswered = 0;
    };

    static bool addItem(const clap_context_menu_builder* builder, clap_context_menu_item_kind_t kind,
                        const void* data) noexcept;
    static bool supports(const clap_context_menu_builder* builder, clap_context_menu_item_kind_t kind) noexcept;

    const clap_host_context_menu* hostMenu() const;
    Outcome populate();
    Outcome perform();
    Outcome popup();
    Outcome nested();

    const clap_host* host_;
    std::mutex mutex_;
    std::vector<Item> lastMenu_;
};

}  // namespace zelvor::testplugin
