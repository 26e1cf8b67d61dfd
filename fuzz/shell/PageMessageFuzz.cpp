// Feeds fuzzed script-message bodies to the page bridge over a coordinator with fakes and checks
// what the page may never do: crash the host, leave a setting outside its range, or make the
// bridge send a script whose payload is not JSON.
#include "protocol/json/JsonWriter.hpp"
#include "shell/bridge/BridgeRig.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace slatewick;

class RecordingView final : public shell::DesktopWebViewControl {
public:
    void evaluateJavaScript(const std::string& script) override { last = script; }
    std::string currentURI() const override { return "slatewick://ui/index.html"; }
    std::optional<shell::RecordingOwner> recordingOwner() const override { return owner; }
    void setRecordingOwner(std::optional<shell::RecordingOwner> o) override { owner = o; }
    void updateRecordingMonitor() override {}
    void applyWindowMetrics(bool) override {}
    void setInteractiveExclusionRects(std::vector<core::DisplayRect> rects) override {
        for (const auto& r : rects) {
            if (!std::isfinite(r.x) || !std::isfinite(r.y) || !(r.width > 0) || !(r.height > 0)) {
                std::abort();
            }
        }
    }
    void setSidebarNavBottomY(double) override {}
    void setSidebarWidth(double) override {}
    void setSidebarVisible(bool) override {}
    bool hasWindow() const override { return true; }
    bool isKeyWindow() const override { return true; }

    std::string last;
    std::optional<shell::RecordingOwner> owner;
};

struct World {
    shell::testing::BridgeRig rig;
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
    std::shared_ptr<shell::DesktopUIBridge> bridge = rig.makeBridge();
    World() {
        rig.runningApps.applications = {{"Paint", "org.example.Paint", true}};
        bridge->setWebView(view);
    }
};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    world.view->last.clear();
    world.bridge->decodeScriptMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    world.rig.picker.finish(platform::ApplicationPicker::Choice{"Paint", "org.example.Paint"});
    world.rig.clipboard.texts.clear();
    world.rig.opened.clear();
    world.rig.executor.runUntilIdle();

    const auto s = world.rig.coordinator->settings.get();
    check(s.strokeSmoothing >= 0 && s.strokeSmoothing <= 1);
    check(s.linePreviewWidthPt >= 1 && s.linePreviewWidthPt <= 6);
    check(s.linePreviewFadeMs >= 30 && s.linePreviewFadeMs <= 250);
    for (const auto& p : s.customPressurePoints) {
        check(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1);
    }
    // Every document stays writable, and the last script carries JSON.
    protocol::json::serializeJson(world.bridge->makeStateSnapshot());
    if (const auto& script = world.view->last; !script.empty()) {
        const auto start = script.find("\", ");
        check(start != std::string::npos && script.ends_with(");"));
        (void)nlohmann::json::parse(script.substr(start + 3, script.size() - start - 5));
    }
    return 0;
}
