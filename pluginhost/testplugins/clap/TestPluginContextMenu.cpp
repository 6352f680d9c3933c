/*
 * Drives the host's context-menu extension for the gain parameter and turns each result into an
 * Outcome for one read-only parameter. run dispatches an action to populate, perform, popup or
 * nested, and each of these looks up the host's menu afresh through hostMenu. populate and nested
 * hand the host a Builder whose ctx points back at that Builder, so the static addItem and
 * supports callbacks recover their state from the builder pointer alone. populate stores the
 * received items in lastMenu_ under mutex_, and perform later reads them under the same lock.
 * perform can therefore only find an entry after a populate that the host answered with true.
 */
#include "TestPluginContextMenu.h"

#include <algorithm>
#include <cstring>

#include "TestPluginModes.h"

namespace zelvor::testplugin {

namespace {

// Labels are copied up to this many bytes: the host owes a terminator, the plug-in does not
// trust it.
constexpr size_t kMaxLabelBytes = 256;
// The kinds of at most this many items fit the digits of a double exactly.
constexpr size_t kMaxRecordedKinds = 9;

// Stops at the first zero byte or after kMaxLabelBytes bytes, whichever comes first. An
// unterminated label gives a 256-byte string, and a null label gives an empty one.
std::string boundedLabel(const char* label) {
    if (label == nullptr) return std::string();
    return std::string(label, strnlen(label, kMaxLabelBytes));
}

// Every call here targets the gain parameter: a parameter-kind target with kParamGain as its id.
clap_context_menu_target gainTarget() {
    return clap_context_menu_target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, kParamGain};
}

}  // namespace

// Any action value other than the three named ones, unknown values included, runs the nested test.
TestPluginContextMenu::Outcome TestPluginContextMenu::run(int action) {
    switch (action) {
    case kActionMenuPopulate:
        return populate();
    case kActionMenuPerform:
        return perform();
    case kActionMenuPopup:
        return popup();
    default:
        return nested();
    }
}

// Asked of the host on every call, not cached. Null when the host or its get_extension is missing,
// or when the host does not offer the extension.
const clap_host_context_menu* TestPluginContextMenu::hostMenu() const {
    if (host_ == nullptr || host_->get_extension == nullptr) return nullptr;
    return static_cast<const clap_host_context_menu*>(host_->get_extension(host_, CLAP_EXT_CONTEXT_MENU));
}

// Builder callback for each item the host adds; ctx is the Builder that populate or nested set up.
// An item of an unknown kind, or with null data, is still recorded: empty label, disabled,
// unchecked, with CLAP_INVALID_ID as its action.
bool TestPluginContextMenu::addItem(const clap_context_menu_builder* builder, clap_context_menu_item_kind_t kind,
                                    const void* data) noexcept {
    auto* state = static_cast<Builder*>(builder->ctx);
    Item item{kind, std::string(), false, false, CLAP_INVALID_ID};
    switch (kind) {
    case CLAP_CONTEXT_MENU_ITEM_ENTRY:
        if (const auto* entry = static_cast<const clap_context_menu_entry*>(data)) {
            item.label = boundedLabel(entry->label);
            item.enabled = entry->is_enabled;
            item.actionId = entry->action_id;
        }
        break;
    case CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY:
        if (const auto* entry = static_cast<const clap_context_menu_check_entry*>(data)) {
            item.label = boundedLabel(entry->label);
            item.enabled = entry->is_enabled;
            item.checked = entry->is_checked;
            item.actionId = entry->action_id;
        }
        break;
    case CLAP_CONTEXT_MENU_ITEM_TITLE:
        if (const auto* title = static_cast<const clap_context_menu_item_title*>(data)) {
            item.label = boundedLabel(title->title);
            item.enabled = title->is_enabled;
        }
        break;
    default:
        break;
    }
    // A failed allocation becomes false for the host; an exception leaving this noexcept function
    // would end the process.
    try {
        state->items.push_back(item);
    } catch (...) {
        return false;
    }
    // On the first item of a nesting builder, this asks the host to populate again, from inside
    // this callback, into an inner builder one level deeper. The inner builder copies the function
    // pointers and points ctx at itself. Past kMaxMenuNesting the host is not asked, which bounds
    // the recursion. Example: level 4 refused, so level 3 carries max(3, 0) = 3 up, and level 2
    // then takes max(2, 3) = 3.
    if (state->nest && state->items.size() == 1) {
        const clap_host_context_menu* menu = state->owner->hostMenu();
        Builder inner{*builder, state->owner, {}, true, state->level + 1, 0};
        inner.builder.ctx = &inner;
        const clap_context_menu_target target = gainTarget();
        if (inner.level <= kMaxMenuNesting && menu != nullptr &&
            menu->populate(state->owner->host_, &target, &inner.builder))
            state->deepestAnswered = std::max(inner.level, inner.deepestAnswered);
    }
    return true;
}

// Any kind whose value is not above CLAP_CONTEXT_MENU_ITEM_TITLE counts as supported, so the
// answer follows the numbering of the kinds.
bool TestPluginContextMenu::supports(const clap_context_menu_builder*, clap_context_menu_item_kind_t kind) noexcept {
    return kind <= CLAP_CONTEXT_MENU_ITEM_TITLE;
}

// A missing menu or a refusal reports -1. Otherwise the first nine kinds are packed as decimal
// digits, each kind plus one so that kind 0 still shows. Example: kinds 0, 2, 1 give (1*10+3)*10+2
// = 132.
TestPluginContextMenu::Outcome TestPluginContextMenu::populate() {
    const clap_host_context_menu* menu = hostMenu();
    Builder state{{nullptr, &addItem, &supports}, this, {}};
    state.builder.ctx = &state;
    const clap_context_menu_target target = gainTarget();
    if (menu == nullptr || menu->populate == nullptr || !menu->populate(host_, &target, &state.builder))
        return {kParamMenuKinds, -1.0};
    double kinds = 0.0;
    for (size_t i = 0; i < state.items.size() && i < kMaxRecordedKinds; ++i)
        kinds = kinds * 10.0 + double(state.items[i].kind + 1);
    // Only a successful populate replaces lastMenu_; a refused one leaves the earlier menu in
    // place.
    std::lock_guard<std::mutex> lock(mutex_);
    lastMenu_ = std::move(state.items);
    return {kParamMenuKinds, kinds};
}

// Picks the first enabled entry or check entry of the last populated menu. The lock covers only
// that search, and the host call runs without it.
TestPluginContextMenu::Outcome TestPluginContextMenu::perform() {
    clap_id chosen = CLAP_INVALID_ID;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Item& item : lastMenu_) {
            bool runnable = item.kind == CLAP_CONTEXT_MENU_ITEM_ENTRY || item.kind == CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY;
            if (runnable && item.enabled) {
                chosen = item.actionId;
                break;
            }
        }
    }
    const clap_host_context_menu* menu = hostMenu();
    if (chosen == CLAP_INVALID_ID || menu == nullptr || menu->perform == nullptr) return {kParamMenuPerformed, -1.0};
    const clap_context_menu_target target = gainTarget();
    menu->perform(host_, &target, chosen);
    // The host's answer to perform is not checked; the outcome is the id that was asked for.
    return {kParamMenuPerformed, double(chosen)};
}

// The && chain stops at the first missing function or false answer, so can_popup is asked before
// popup. The result is 1.0 only when both answer true for screen 0 at kMenuPopupX, kMenuPopupY.
TestPluginContextMenu::Outcome TestPluginContextMenu::popup() {
    const clap_host_context_menu* menu = hostMenu();
    const clap_context_menu_target target = gainTarget();
    bool shown = menu != nullptr && menu->can_popup != nullptr && menu->popup != nullptr && menu->can_popup(host_) &&
                 menu->popup(host_, &target, 0, kMenuPopupX, kMenuPopupY);
    return {kParamMenuResult, shown ? 1.0 : 0.0};
}

// The builder starts at level 1 with nesting on. If the host answers the outer populate but
// nothing deeper, the result is still 1; a refused outer populate gives 0.
TestPluginContextMenu::Outcome TestPluginContextMenu::nested() {
    const clap_host_context_menu* menu = hostMenu();
    Builder state{{nullptr, &addItem, &supports}, this, {}, true, 1, 0};
    state.builder.ctx = &state;
    const clap_context_menu_target target = gainTarget();
    if (menu == nullptr || menu->populate == nullptr || !menu->populate(host_, &target, &state.builder))
        return {kParamMenuResult, 0.0};
    return {kParamMenuResult, double(std::max<uint32_t>(1, state.deepestAnswered))};
}

}  // namespace zelvor::testplugin
