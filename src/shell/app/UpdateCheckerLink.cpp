/*
 * Adapts one update checker to the interface the menus use and the one the page bridge uses. It
 * keeps no state of its own: each query reads the checker's current state, and both kinds of
 * subscription end at the same publisher.
 */
#include "shell/app/UpdateCheckerLink.hpp"

#include <utility>

namespace slatewick::shell {

UpdateChecking::State UpdateCheckerLink::menuState() const {
    const auto state = checker_.currentState();
    const auto item = update::UpdateChecker::menuItem(state);
    // Without a menu item, supported and canCheckForUpdates are both false.
    return {
        .supported = item.has_value(),
        .canCheckForUpdates = item && item->enabled,
        .checking = state.status == update::UpdateState::Status::checking,
    };
}

platform::Subscription UpdateCheckerLink::subscribe(std::function<void()> changed) {
    // The new state is not handed on; a listener asks for what it needs.
    return checker_.state().subscribe(
        [changed = std::move(changed)](const update::UpdateState&) { changed(); });
}

nlohmann::json UpdateCheckerLink::stateDictionary() const {
    return update::UpdateChecker::stateDictionary(checker_.currentState());
}

bool UpdateCheckerLink::hasPendingUpdate() const {
    return checker_.currentState().hasPendingUpdate();
}

platform::Subscription UpdateCheckerLink::subscribeToStateChanges(std::function<void()> onChange) {
    return subscribe(std::move(onChange));
}

} // namespace slatewick::shell
