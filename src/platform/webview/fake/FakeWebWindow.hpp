/*
 * Stands in for a real window without a toolkit: calls are stored or counted in public fields, and
 * queries are answered from those fields. Changing the state never invokes a handler, so a test
 * sets the field and then calls the matching member of `handlers` itself.
 */
#pragma once

#include "platform/webview/WebWindow.hpp"

#include <string>
#include <vector>

namespace slatewick::platform::webview {

// A window that records what is asked of it; a test plays the user through `handlers`.
class FakeWebWindow final : public WebWindow {
public:
    void setHandlers(Handlers h) override { handlers = std::move(h); }
    void setMenu(MenuEntries entries, MenuActivated activated) override {
        menu = std::move(entries);
        menuActivated = std::move(activated);
    }
    void setButtonTooltips(const ButtonTooltips& t) override { tooltips = t; }
    // Keeps the whole history in `loads`, while currentURI() answers the last address only. A
    // reload() is counted and adds nothing here.
    void load(const std::string& uri) override {
        loads.push_back(uri);
        uri_ = uri;
    }
    void reload() override { ++reloads; }
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::string currentURI() const override { return uri_; }
    Rect viewBounds() const override { return {0, 0, frameRect.width, frameRect.height}; }

    // Takes effect at once, whereas a real desktop reports the new state later through events.
    void present() override {
        ++presents;
        mapped = true;
        iconified = false;
        focused = true;
    }
    // Leaves `iconified` and `fullscreen` as they were.
    void hide() override {
        ++hides;
        mapped = false;
        focused = false;
    }
    bool isMapped() const override { return mapped; }
    bool isIconified() const override { return iconified; }
    bool isFullscreen() const override { return fullscreen; }
    bool hasFocus() const override { return focused; }
    void toggleMaximized() override { ++maximizeToggles; }
    void beginMoveDrag(const ButtonPress& press) override { drags.push_back(press); }
    Rect frame() const override { return frameRect; }
    // Stored unclamped; viewBounds() follows it, so {10, 20, 800, 600} gives a view of {0, 0, 800,
    // 600}.
    void setFrame(const Rect& frame) override {
        frameRect = frame;
        frameSets.push_back(frame);
    }
    std::vector<Rect> workAreas() const override { return screens; }
    std::optional<WindowButtons> windowButtons() const override { return buttons; }

    Handlers handlers;
    MenuEntries menu;
    MenuActivated menuActivated;
    ButtonTooltips tooltips;
    std::vector<std::string> loads;
    std::vector<std::string> scripts;
    int reloads = 0;
    int presents = 0;
    int hides = 0;
    int maximizeToggles = 0;
    std::vector<ButtonPress> drags;
    Rect frameRect{0, 0, 960, 680};
    std::vector<Rect> frameSets;
    std::vector<Rect> screens{{0, 0, 1920, 1050}};
    // Empty until a test fills it, which reads as a window showing no buttons.
    std::optional<WindowButtons> buttons;
    bool mapped = false;
    bool iconified = false;
    bool fullscreen = false;
    bool focused = false;

private:
    std::string uri_;
};

} // namespace slatewick::platform::webview
