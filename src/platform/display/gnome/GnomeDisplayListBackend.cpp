#include "platform/display/gnome/GnomeDisplayListBackend.hpp"

#include "platform/MainExecutor.hpp"
#include "platform/gnome/DisplayConfigState.hpp"
#include "platform/gnome/MutterBus.hpp"

namespace slatewick::platform::display {

// Lives on the main thread; the bus thread only posts to it.
struct GnomeDisplayListBackend::State {
    TopologyNotices notices;
};

GnomeDisplayListBackend::GnomeDisplayListBackend(std::shared_ptr<gnome::MutterBus> bus,
                                                 MainExecutor& executor)
    : bus_(std::move(bus)), state_(std::make_shared<State>()) {
    subscription_ =
        bus_->subscribe(gnome::displayConfigInterface, "MonitorsChanged", gnome::displayConfigPath,
                        [&executor, weak = std::weak_ptr<State>(state_)](const gnome::Variant&) {
                            // The compositor signals once the new layout is in effect, so both
                            // notices go together: the list read after willChange is already the
                            // new one.
                            executor.post([weak] {
                                if (auto state = weak.lock(); state && state->notices.willChange) {
                                    state->notices.willChange();
                                }
                                if (auto state = weak.lock(); state && state->notices.changed) {
                                    state->notices.changed();
                                }
                            });
                        });
}

GnomeDisplayListBackend::~GnomeDisplayListBackend() {
    bus_->unsubscribe(subscription_);
}

std::vector<MonitorDescription> GnomeDisplayListBackend::monitors() {
    try {
        return gnome::describeMonitors(gnome::readDisplayConfigState(*bus_));
    } catch (const gnome::MutterError&) {
        return {};
    }
}

void GnomeDisplayListBackend::setNotices(TopologyNotices notices) {
    state_->notices = std::move(notices);
}

} // namespace slatewick::platform::display
