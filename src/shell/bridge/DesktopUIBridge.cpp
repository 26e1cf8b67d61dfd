/*
 * Carries messages between the page and the host. A message goes in through decodeScriptMessage,
 * which checks where it came from and its shape, then through handleAction, which picks the
 * handler by name; answers and state go out through sendEvent as a script call on the web view.
 * Input that is malformed, unknown or lacks a required field is dropped without an answer. The web
 * view is held weakly and locked again for each use, so the window may go away at any time between
 * calls.
 */
#include "shell/bridge/DesktopUIBridge.hpp"

#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"
#include "shell/bridge/PayloadFields.hpp"

#include <algorithm>
#include <set>

namespace slatewick::shell {

namespace {

// The page posts small objects; anything near this is not the page.
constexpr protocol::json::JsonLimits messageLimits{256 * 1024, 32};

} // namespace

std::shared_ptr<DesktopUIBridge> DesktopUIBridge::create(Dependencies dependencies) {
    auto bridge = std::make_shared<DesktopUIBridge>(Private{}, std::move(dependencies));
    // The bridge owns this subscription, so a shared pointer in the callback would form a cycle
    // and keep the bridge alive for good.
    const std::weak_ptr<DesktopUIBridge> weak = bridge;
    bridge->cancellables_.push_back(bridge->updateChecker_.subscribeToStateChanges([weak] {
        if (const auto self = weak.lock()) {
            self->sendEvent("updateStateChanged", self->updateChecker_.stateDictionary());
        }
    }));
    // This has to wait until the shared pointer exists: bindPublishers calls weak_from_this, which
    // yields an empty pointer inside the constructor.
    bridge->bindPublishers();
    return bridge;
}

// The display list and viewport are read at construction as the baseline for later comparisons, so
// a first notice that repeats them sends nothing. Both initialisers go through members, which must
// therefore stay declared ahead of lastDisplays_ and lastViewport_.
DesktopUIBridge::DesktopUIBridge(Private, Dependencies d)
    : executor_(d.executor), coordinator_(std::move(d.coordinator)),
      updateChecker_(d.updateChecker), displayManager_(d.displayManager),
      encoder_(std::move(d.encoder)), clipboard_(d.clipboard),
      runningApplications_(d.runningApplications), applicationPicker_(d.applicationPicker),
      loginItem_(d.loginItem), openSystemSettings_(std::move(d.openSystemSettings)),
      pencilCatalog_(d.pencilCatalog), appInfo_(std::move(d.appInfo)),
      preferredLanguages_(std::move(d.preferredLanguages)),
      hostApplicationID_(std::move(d.hostApplicationID)), lastDisplays_(displayManager_.displays()),
      lastViewport_(coordinator_->activeMirrorViewport.get()) {}

DesktopUIBridge::~DesktopUIBridge() {
    displayDebounce_.cancel();
    viewportThrottle_.cancel();
    // The observer the page held goes with the bridge.
    if (telemetryActive_) {
        coordinator_->removeTelemetryObserver();
    }
    loginItemQueue_.shutdown(platform::SerialQueue::Shutdown::dropPending);
}

void DesktopUIBridge::setWebView(std::weak_ptr<DesktopWebViewControl> webView) {
    webView_ = std::move(webView);
}

void DesktopUIBridge::decodeScriptMessage(std::string_view bodyJSON) {
    // The script message names no frame or origin: the view's address is what tells that
    // the page posting is our own.
    const auto view = webView_.lock();
    // pageOrigin ends in a slash, so a host name that merely begins with the same letters does not
    // pass the prefix test. A message that arrives after the view is gone is dropped here too.
    if (!view || !view->currentURI().starts_with(pageOrigin)) {
        logger_.notice("Page message dropped: not from {}", pageOrigin);
        return;
    }
    Json body;
    try {
        body = protocol::json::parseJson(bodyJSON, messageLimits);
    } catch (const std::exception&) {
        return;
    }
    if (!body.is_object()) {
        return;
    }
    const auto action = body.find("action");
    if (action == body.end() || !action->is_string()) {
        return;
    }
    const auto payload = body.find("payload");
    // Arguments may sit in "payload" or beside "action": {"action":"pickApp","id":"7"} works like
    // {"action":"pickApp","payload":{"id":"7"}}. A payload that is not an object is passed over in
    // favour of the whole body. The reference points into body, which has to outlive the call
    // below.
    const Json& arguments = payload != body.end() && payload->is_object() ? *payload : body;
    handleAction(action->get<std::string>(), arguments);
}

void DesktopUIBridge::sendEvent(std::string_view event, const Json& payload) {
    const auto view = webView_.lock();
    if (!view) {
        return;
    }
    std::string text;
    try {
        text = protocol::json::serializeJson(payload);
    } catch (const std::exception&) {
        return;
    }
    // Sending {"saved":true} as "pencilSaved" runs window.__slateWickReceive("pencilSaved",
    // {"saved":true}); if the page has defined that function. Before then the event is lost, not
    // queued, which is why ready sends a full snapshot. The event name is inserted without
    // escaping and must hold no quote or backslash.
    std::string script = "window.__slateWickReceive && window.__slateWickReceive(\"";
    script.append(event);
    script.append("\", ");
    script.append(text);
    script.append(");");
    view->evaluateJavaScript(script);
}

void DesktopUIBridge::sendSnapshot() {
    sendEvent("stateSnapshot", makeStateSnapshot());
}

void DesktopUIBridge::sendConnection() {
    sendEvent("connectionChanged", connectionPayload());
}

// Names are compared exactly and an unknown one falls through the whole chain without effect.
// Handlers that need several fields take the payload itself and read it with their own
// PayloadFields.
void DesktopUIBridge::handleAction(std::string_view action, const Json& payload) {
    const PayloadFields fields(payload);
    auto& coordinator = *coordinator_;
    if (action == "ready") {
        ready();
    } else if (action == "checkForUpdates") {
        updateChecker_.checkForUpdates();
    } else if (action == "installUpdate") {
        // Installing uses the same call as checking. The test keeps a late install request from
        // starting a new check when no update is pending.
        if (updateChecker_.hasPendingUpdate()) {
            updateChecker_.checkForUpdates();
        }
    } else if (action == "setAutoCheckUpdates") {
        if (const auto enabled = fields.flag("enabled")) {
            updateChecker_.setAutomaticallyChecks(*enabled);
        }
    } else if (action == "startSession") {
        if (coordinator.canAutoStart()) {
            coordinator.startSession();
        }
    } else if (action == "stopSession") {
        if (coordinator.isSessionActive()) {
            coordinator.stopSession();
        }
    } else if (action == "dismissSessionIssue") {
        if (const auto code = fields.text("code")) {
            coordinator.dismissSessionIssue(*code, fields.text("detail"));
        }
    } else if (action == "updateSettings") {
        applySettingsUpdate(payload);
    } else if (action == "updateQuickKeys") {
        updateQuickKeys(payload);
    } else if (action == "resetQuickKeys") {
        resetQuickKeys(payload);
    } else if (action == "savePencilShortcuts") {
        const bool saved = savePencilShortcuts(payload);
        // The snapshot goes out before the answer, so the page has the stored state by the time it
        // reads "pencilSaved". Both are sent after a failed save as well, with saved false. The
        // generation is echoed to let the page match the answer to its request: a save sent with 4
        // is answered with 4, one sent without gets none.
        sendSnapshot();
        Json answer = {{"saved", saved}};
        if (const auto generation = fields.integer("generation")) {
            answer["generation"] = *generation;
        }
        sendEvent("pencilSaved", answer);
    } else if (action == "runningApps") {
        runningApps(payload);
    } else if (action == "pickApp") {
        if (const auto id = fields.text("id")) {
            presentAppPicker(*id);
        }
    } else if (action == "recordPencilKey" || action == "setPencilKeyRecording" ||
               action == "setKeyRecording") {
        setKeyRecording(action, payload);
    } else if (action == "resetMoveAndZoom") {
        if (coordinator.settings.get().displayMode == protocol::DisplayMode::mirror) {
            coordinator.updateCaptureViewport(coordinator.baseMirrorViewport());
            coordinator.sendViewportCommand();
        }
    } else if (action == "openSystemSettings") {
        openSystemSettings(payload);
    } else if (action == "setTelemetryActive") {
        // A missing or unreadable "active" counts as a request to stop.
        setTelemetryRequested(fields.flag("active").value_or(false));
    } else if (action == "copyDiagnostics") {
        copyDiagnosticsToPasteboard();
    } else if (action == "syncDragExclusions" || action == "setDragExclusions") {
        syncDragExclusions(payload);
    }
}

void DesktopUIBridge::ready() {
    logger_.notice("The page is ready");
    // A page that loads again knows nothing of a key recording its predecessor started, so that is
    // ended before the new page gets its state.
    if (const auto view = webView_.lock()) {
        stopKeyRecording(*view);
        view->applyWindowMetrics(true);
    }
    sendSnapshot();
    refreshLaunchAtLogin();
}

void DesktopUIBridge::stopKeyRecording(DesktopWebViewControl& view) {
    // The owner changes before the monitor is updated, in the same order as when a recording
    // starts.
    view.setRecordingOwner(std::nullopt);
    view.updateRecordingMonitor();
}

void DesktopUIBridge::setKeyRecording(std::string_view action, const Json& payload) {
    const auto view = webView_.lock();
    if (!view) {
        return;
    }
    const PayloadFields fields(payload);
    // Two of the three actions reaching this method stand for the pencil editor whatever the
    // payload says. "setKeyRecording" can name another owner and falls back to the pencil without
    // one.
    std::string ownerName = "pencil";
    if (action == "setKeyRecording") {
        ownerName = fields.text("owner").value_or(ownerName);
    }
    const auto owner = recordingOwnerFromRaw(ownerName);
    if (!owner) {
        return;
    }
    const bool active = fields.flag("active").value_or(false);
    // A view without a window may start recording, but one whose window is not the key window may
    // not. Such a refused start goes on to the next branch and ends a recording the same owner
    // already had.
    if (active && (!view->hasWindow() || view->isKeyWindow())) {
        view->setRecordingOwner(*owner);
        view->updateRecordingMonitor();
    } else if (view->recordingOwner() == owner) {
        // One editor's stop never ends the other editor's recording.
        stopKeyRecording(*view);
    }
}

// Each field is applied on its own, and an absent one leaves the view's present value alone.
void DesktopUIBridge::syncDragExclusions(const Json& payload) {
    const auto view = webView_.lock();
    if (!view) {
        return;
    }
    const PayloadFields fields(payload);
    if (const auto* list = fields.objectList("rects")) {
        // Unlike quick keys, an unreadable rectangle is skipped and the rest are kept. The result
        // replaces the former set, so a list with no readable rectangle in it clears that set.
        std::vector<core::DisplayRect> rects;
        for (const auto& element : *list) {
            if (const auto rect = parseExclusionRect(element)) {
                rects.push_back(*rect);
            }
        }
        view->setInteractiveExclusionRects(std::move(rects));
    }
    if (const auto y = fields.number("sidebarNavBottomY")) {
        view->setSidebarNavBottomY(*y);
    }
    if (const auto width = fields.number("sidebarWidth")) {
        view->setSidebarWidth(*width);
    }
    if (const auto visible = fields.flag("isSidebarVisible")) {
        view->setSidebarVisible(*visible);
    }
}

void DesktopUIBridge::updateQuickKeys(const Json& payload) {
    const PayloadFields fields(payload);
    const auto profileID = fields.text("profileID");
    const auto* list = fields.objectList("quickKeys");
    if (!profileID || !list) {
        return;
    }
    std::vector<core::QuickKeyAction> keys;
    // Ids must be unique within the list: a, b, a fails at the third key, before any setting has
    // been touched.
    std::set<std::string> ids;
    for (const auto& element : *list) {
        auto key = parseQuickKey(element);
        // One bad or repeated key rejects the whole list.
        if (!key || !ids.insert(key->id).second) {
            return;
        }
        keys.push_back(std::move(*key));
    }
    // The change is made on a copy, so the size check sees the finished workspace and a refusal
    // leaves the stored settings as they were.
    auto updated = coordinator_->settings.get();
    auto& profiles = updated.workspaceConfig.profiles;
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const auto& p) { return p.id == *profileID; });
    if (found == profiles.end()) {
        return;
    }
    found->quickKeys = std::move(keys);
    if (!workspaceChangeFits(updated)) {
        return;
    }
    // This writes back the whole copy, not just the keys. Nothing may change the settings between
    // the get above and this call, or that change would be overwritten.
    coordinator_->updateSettings([&updated](session::HostSettings& s) { s = updated; }, false,
                                 false, true);
}

void DesktopUIBridge::resetQuickKeys(const Json& payload) {
    const auto profileID = PayloadFields(payload).text("profileID");
    if (!profileID) {
        return;
    }
    // An id with no built-in profile has nothing to go back to, so the request is ignored.
    auto builtIn = core::ShortcutProfile::builtInProfile(*profileID);
    if (!builtIn) {
        return;
    }
    // The whole profile: its name and tool keys come back with the quick keys.
    coordinator_->updateSettings(
        [profile = std::move(*builtIn)](session::HostSettings& s) {
            // The edit is made on the settings passed in, which leaves other profiles alone. A
            // profile missing from the list is not added.
            auto& profiles = s.workspaceConfig.profiles;
            const auto found = std::find_if(profiles.begin(), profiles.end(),
                                            [&](const auto& p) { return p.id == profile.id; });
            if (found != profiles.end()) {
                *found = profile;
            }
        },
        false, false, true);
}

void DesktopUIBridge::runningApps(const Json& payload) {
    const auto id = PayloadFields(payload).text("id");
    if (!id) {
        return;
    }
    // Starting from an explicit array makes the page receive [] and not null when no application
    // qualifies. The reply is sent in that case too, with the id of the request.
    Json apps = Json::array();
    for (const auto& app : runningApplications_.runningApplications()) {
        if (auto entry = runningAppEntry(app, hostApplicationID_)) {
            apps.push_back(std::move(*entry));
        }
    }
    sendEvent("runningApps", {{"id", *id}, {"apps", std::move(apps)}});
}

void DesktopUIBridge::openSystemSettings(const Json& payload) {
    const auto target = PayloadFields(payload).text("target");
    // The handler is optional, and calling an empty std::function would throw.
    if (!target || !openSystemSettings_) {
        return;
    }
    if (*target == "displays") {
        openSystemSettings_(SystemSettingsTarget::displays);
    } else if (*target == "accessibility") {
        openSystemSettings_(SystemSettingsTarget::accessibility);
    } else if (*target == "screenRecording") {
        openSystemSettings_(SystemSettingsTarget::screenRecording);
    }
}

} // namespace slatewick::shell
