"""The main window's page in headless Chromium, driven through a stub of the host's bridge."""

import copy
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import page_harness  # noqa: E402

if page_harness.missing_tools() is None:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select

PANES = ["display", "pencil", "sidebar", "gestures", "general"]
# Posts the page makes on its own while laid out or navigated; the control tables ignore them.
BACKGROUND = {"syncDragExclusions", "setTelemetryActive"}


def recorded_key_script(data):
    """The script the host evaluates for a recorded key, character for character."""
    return ("(() => {\n    const data = " + json.dumps(data, separators=(",", ":"), ensure_ascii=False)
            + ", bridge = window.__slatewick;\n    const pencil = data.owner === 'pencil';\n"
            "    const record = (pencil ? bridge?.onPencilKeyRecorded : bridge?.onQuickKeyRecorded)"
            " ?? bridge?.onKeyRecorded;\n    if (record) record.call(bridge, data);\n"
            "    else window.__slateWickReceive?.(pencil ? 'pencilKey' : 'quickKey', data);\n})()")


class PageTestCase(unittest.TestCase):
    languages = None

    @classmethod
    def setUpClass(cls):
        # The install step provides the browser and its driver: lacking them is a failure.
        missing = page_harness.missing_tools()
        if missing:
            raise RuntimeError(missing + " (scripts/install-deps installs it)")
        cls.server = page_harness.PageServer()
        cls.browser = page_harness.Browser(cls.languages)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def setUp(self):
        self.snapshot = page_harness.load_snapshot()
        self.browser.open(self.server.url)

    def tearDown(self):
        self.assertEqual(self.browser.script_errors(), [])
        severe = [e for e in self.browser.browser_log() if e["level"] == "SEVERE"]
        self.assertEqual(severe, [])

    # Helpers -------------------------------------------------------------------------------

    def send_snapshot(self, snapshot=None):
        self.browser.send("stateSnapshot", snapshot or self.snapshot)

    def element(self, css):
        return self.browser.driver.find_element(By.CSS_SELECTOR, css)

    def elements(self, css):
        return self.browser.driver.find_elements(By.CSS_SELECTOR, css)

    def show(self, pane):
        self.element(f"#nav-{pane}").click()

    def foreground_posts(self):
        return [p for p in self.browser.posts() if p["action"] not in BACKGROUND]

    def read(self, css, what):
        el = self.element(css)
        if what == "text":
            return el.text
        if what == "visible":
            return el.is_displayed()
        if what == "enabled":
            return el.is_enabled()
        return self.browser.run(f"return arguments[0].{what};", el)

    def operate(self, how, css, value=None):
        el = self.element(css)
        if how == "click":
            el.click()
        elif how == "select":
            Select(el).select_by_value(value)
        elif how == "slide":
            self.browser.run("arguments[0].value = arguments[1];"
                             "arguments[0].dispatchEvent(new Event('input', {bubbles: true}));", el, str(value))
        elif how == "type":
            el.send_keys(Keys.CONTROL, "a")
            el.send_keys(value, Keys.TAB)
        else:
            raise ValueError(how)


class LoadAndRenderTest(PageTestCase):
    def test_posts_ready_on_every_load_before_anything_else_reaches_the_host(self):
        for _ in range(2):
            actions = [p["action"] for p in self.browser.posts()]
            self.assertEqual(actions[0], "ready")
            self.assertEqual(actions.count("ready"), 1)
            self.browser.driver.refresh()
            self.browser.wait_for(lambda: self.browser.posted("ready"), "ready after a reload")

    def test_renders_the_recorded_snapshot_in_every_pane(self):
        self.send_snapshot()
        self.assertNotIn("awaiting-snapshot", self.read("body", "className"))
        s = self.snapshot
        expectations = [
            # header and banners
            ("display", "#status-device", "text", s["connectedDeviceName"]),
            ("display", "#status-phase", "text", "Streaming"),
            ("display", "#status-note", "text", "Streaming at 60 fps"),
            ("display", "#session-toggle", "text", "Stop"),
            ("display", "#session-issue", "text", s["sessionIssue"]["detail"] + "\nDismiss"),
            ("display", "#session-issue", "className", "banner warning"),
            ("display", "#permission-input", "visible", True),
            # display
            ("display", "#setting-displayMode-mirror", "checked", True),
            ("display", "#setting-selectedDisplayUUID", "value", "A0B1C2D3-E4F5-4061-8273-94A5B6C7D8E9"),
            ("display", "#setting-selectedDisplayUUID option:nth-child(2)", "text", "Display 1 · 2560×1440 (main)"),
            ("display", "#setting-extendOrientation", "visible", False),
            ("display", "#setting-mirrorFitMode-fill", "checked", True),
            ("display", "#mirror-zoom", "text", "2.0×"),
            ("display", "#setting-qualityMode-balanced", "checked", True),
            ("display", "#bitrate", "text", "40 Mbit/s (requested 42)"),
            ("display", "#setting-colorProfile-displayP3", "checked", True),
            ("display", "#setting-hideCursorWhileDrawing", "checked", True),
            ("display", "#setting-showPerformanceOverlay", "checked", False),
            # pencil
            ("pencil", "#setting-pressurePreset", "value", "firm"),
            ("pencil", "#setting-strokeSmoothing", "value", "0.35"),
            ("pencil", "#setting-strokeSmoothing-value", "text", "35 %"),
            ("pencil", "#setting-linePreviewEnabled", "checked", True),
            ("pencil", "#setting-linePreviewColor", "value", "coral"),
            ("pencil", "#setting-linePreviewWidthPt", "value", "2.5"),
            ("pencil", "#setting-linePreviewFadeMs", "value", "120"),
            ("pencil", "#global-squeeze", "value", "builtin:toggleEraserBrush"),
            ("pencil", "#global-doubleTap", "value", "key"),
            ("pencil", "#global-doubleTap-chord-0", "text", "E"),
            ("pencil", "#scenario-10-name", "value", "Sketcher"),
            ("pencil", "#scenario-10-enabled", "checked", False),
            ("pencil", "#scenario-10-squeeze", "value", "inherit"),
            ("pencil", "#scenario-10-doubleTap-chord-1", "text", "Ctrl+Shift+Z"),
            ("pencil", "#scenario-10-patterns", "value", "org.example.Sketcher"),
            ("pencil", "#pencil-template", "value", "template.web-design"),
            # sidebar
            ("sidebar", "#setting-sidebarButtonStyle", "value", "iconAndText"),
            ("sidebar", "#setting-showSidebar", "checked", True),
            ("sidebar", "#setting-showHoldModifiers", "checked", False),
            ("sidebar", "#setting-showQuickKeys", "checked", True),
            ("sidebar", "#setting-showSoftKeyboard", "checked", False),
            ("sidebar", "#quickkeys-profile", "value", "blender"),
            ("sidebar", "#quickkey-1-label", "value", "Redo"),
            ("sidebar", "#quickkey-1-symbol", "value", "arrow.uturn.forward"),
            ("sidebar", "#quickkey-1-chord", "text", "Ctrl+Shift+Z"),
            # gestures
            ("gestures", "#setting-twoFingerPanZoomEnabled", "checked", True),
            ("gestures", "#setting-twoFingerTap", "value", "undo"),
            ("gestures", "#setting-threeFingerTap", "value", "redo"),
            ("gestures", "#setting-oneFingerHoldPencil", "value", "shift"),
            ("gestures", "#setting-twoFingerHoldPencil", "value", "disabled"),
            # general
            ("general", "#connection-state", "text", "Connected"),
            ("general", "#setting-autoStartSession", "checked", True),
            ("general", "#setting-launchAtLogin", "checked", False),
            ("general", "#launch-at-login-note", "visible", False),
            ("general", "#permission-screen-state", "text", "Available"),
            ("general", "#permission-input-state", "text", "Not available"),
            ("general", "#update-status", "text", "Version 1.4.0 is available"),
            ("general", "#update-last-checked", "text", "Last checked Dec 25, 2026, 2:05 PM"),
            ("general", "#setting-autoCheckUpdates", "checked", True),
            ("general", "#update-install", "visible", True),
            ("general", "#about", "text", "Slatewick Nova · Version 1.3.2 (412) · Tallowfen · © 2026 Tallowfen"),
        ]
        shown = None
        for pane, css, what, expected in expectations:
            with self.subTest(css=css, what=what):
                if pane != shown:
                    self.show(pane)
                    shown = pane
                self.assertEqual(self.read(css, what), expected)
        self.assertEqual(len(self.elements("#pencil-scenarios .scenario")), len(s["settings"]["pencilShortcuts"]["scenarios"]))
        self.assertEqual(len(self.elements("#pressure-curve .curve-point")), 4)
        # built-in scenarios cannot be removed, the user's can
        self.assertEqual(len(self.elements("#pencil-scenarios .scenario button[id$='-remove']")), 1)

    def test_renders_what_each_later_snapshot_says(self):
        def settings(**changes):
            return lambda s: s["settings"].update(changes)

        def top(**changes):
            return lambda s: s.update(changes)

        cases = [
            ("extend mode shows the orientation, not the mirror choices", settings(displayMode="extend"),
             [("#setting-extendOrientation", "visible", True), ("#setting-extendOrientation", "value", "landscape"),
              ("#setting-selectedDisplayUUID", "visible", False), ("#mirror-zoom", "visible", False)]),
            ("a display no longer attached stays selected as unavailable", settings(selectedDisplayUUID="GONE"),
             [("#setting-selectedDisplayUUID", "value", "GONE"),
              ("#setting-selectedDisplayUUID option:checked", "text", "Unavailable display")]),
            ("an idle host offers start", top(sessionPhase="ipad_ready", canStart=True, canStop=False),
             [("#session-toggle", "text", "Start"), ("#session-toggle", "enabled", True),
              ("#status-phase", "text", "Ready to start")]),
            ("nothing to start or stop", top(sessionPhase="no_ipad", canStart=False, canStop=False,
                                             attachedDeviceCount=0, connectedDeviceModel=""),
             [("#session-toggle", "enabled", False), ("#status-device", "text", "No iPad")]),
            ("an error issue", top(sessionIssue={"code": "session_timeout", "severity": "error",
                                                 "detail": "The iPad stopped responding"}),
             [("#session-issue", "className", "banner error")]),
            ("a pencil configuration that failed to load is read-only", settings(pencilLoadFailed=True),
             [("#pencil-failed", "visible", True), ("#global-squeeze", "enabled", False),
              ("#pencil-add-running", "enabled", False)]),
            ("updates unsupported", top(updateState={"status": "idle", "automaticallyChecks": False,
                                                     "canCheckForUpdates": False, "supported": False}),
             [("#update-status", "text", "Updates are not available for this build."),
              ("#update-check", "enabled", False), ("#update-install", "visible", False),
              ("#update-last-checked", "text", "")]),
            ("an update failure", top(updateState={"status": "error", "errorMessage": "The feed is unreachable",
                                                   "automaticallyChecks": True, "canCheckForUpdates": True,
                                                   "supported": True}),
             [("#update-status", "text", "Update failed: The feed is unreachable"), ("#update-check", "enabled", True)]),
            ("a login item failure note", top(launchAtLoginNote="Open at login needs a writable autostart folder."),
             [("#launch-at-login-note", "text", "Open at login needs a writable autostart folder.")]),
            ("the line preview off disables its details", settings(linePreviewEnabled=False),
             [("#setting-linePreviewColor", "enabled", False), ("#setting-linePreviewFadeMs", "enabled", False)]),
            ("the pipeline being rebuilt", top(isReconfiguringPipeline=True), [("#status-reconfiguring", "visible", True)]),
        ]
        for name, change, expectations in cases:
            with self.subTest(name):
                snapshot = copy.deepcopy(self.snapshot)
                change(snapshot)
                self.send_snapshot(snapshot)
                for css, what, expected in expectations:
                    self.show(self.pane_of(css))
                    self.assertEqual(self.read(css, what), expected, css)

    def pane_of(self, css):
        found = self.browser.run(
            "const el = document.querySelector(arguments[0]); const pane = el && el.closest('.pane');"
            "return pane ? pane.id.slice('pane-'.length) : null;", css)
        return found or "display"

    def test_follows_the_desktops_light_or_dark_scheme(self):
        def luminance(css_colour):
            r, g, b = (int(v) for v in re.findall(r"\d+", css_colour)[:3])
            return 0.2126 * r + 0.7152 * g + 0.0722 * b

        self.send_snapshot()
        try:
            for scheme, background_is_lighter in [("dark", False), ("light", True)]:
                self.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                for css in ["body", ".group-body"]:
                    with self.subTest(scheme=scheme, css=css):
                        colours = self.browser.run("const s = getComputedStyle(arguments[0]);"
                                                   "return [s.backgroundColor, s.color];", self.element(css))
                        self.assertEqual(luminance(colours[0]) > luminance(colours[1]), background_is_lighter, colours)
        finally:
            self.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def test_chord_labels_name_the_modifiers_as_this_desktop_has_them(self):
        cases = [((6, 1), "Ctrl+Z"), ((6, 8), "Ctrl+Z"), ((6, 9), "Ctrl+Z"), ((40, 3), "Ctrl+Shift+K"),
                 ((14, 4), "Alt+E"), ((49, 0), "Space"), ((122, 2), "Shift+F1"), ((123, 16), "Space+←"),
                 ((99, 32), "F3"), ((200, 0), "#200")]
        snapshot = copy.deepcopy(self.snapshot)
        snapshot["settings"]["workspaceConfig"]["profiles"][1]["quickKeys"] = [
            {"id": f"k{i}", "label": "", "symbolName": "", "keyCode": code, "modifiers": mask}
            for i, ((code, mask), _) in enumerate(cases)]
        self.send_snapshot(snapshot)
        self.show("sidebar")
        self.assertEqual([b.text for b in self.elements("#quick-keys button.chord")], [label for _, label in cases])

    def test_events_before_a_snapshot_and_malformed_events_change_nothing(self):
        for event, payload in [("connectionChanged", {"sessionPhase": "streaming"}), ("stateSnapshot", None),
                               ("stateSnapshot", "text"), ("stateSnapshot", [1, 2]), ("telemetryTick", None),
                               ("noSuchEvent", {}), ("toString", {}), ("navigatePane", {"pane": "Display"}),
                               ("pencilSaved", {"saved": True}), ("runningApps", {"id": "x", "apps": "none"})]:
            self.browser.send(event, payload)
        self.assertIn("awaiting-snapshot", self.read("body", "className"))
        self.assertEqual(self.read("#pane-display", "hidden"), False)
        self.assertEqual(self.read("#status-phase", "text"), "Waiting for the host…")
        self.assertEqual(self.read("#session-toggle", "enabled"), False)

    def test_snapshots_with_missing_or_wrong_values_render_without_script_errors(self):
        settings = self.snapshot["settings"]
        cases = [
            {},
            {"settings": 5, "displays": "none", "updateState": [], "appInfo": None, "pencilCatalog": "x"},
            {"settings": {**settings, "pencilShortcuts": "broken", "customPressurePoints": [{"x": "a"}, None, 3],
                          "workspaceConfig": {"profiles": "none", "magicGestures": 1, "sidebarVisibility": None}}},
            {"settings": {**settings, "pencilShortcuts": {"scenarios": [None, 3, {"id": "x"}]},
                          "workspaceConfig": {"profiles": [None, {"id": "p", "quickKeys": [None, {"id": 1}]}]}},
             "displays": [None, {"uuid": 3}], "sessionIssue": "text", "preferredLanguages": [3, None]},
            {"settings": {**settings, "strokeSmoothing": "high", "linePreviewFadeMs": None}, "mirrorZoomFactor": "big",
             "sessionPhase": "flying", "connectionState": 7, "telemetry": {}},
        ]
        for snapshot in cases:
            with self.subTest(snapshot=snapshot):
                self.send_snapshot(snapshot)
                for pane in PANES:
                    self.show(pane)
        # and the page still draws a good snapshot afterwards
        self.send_snapshot()
        self.assertEqual(self.read("#status-phase", "text"), "Streaming")

    def test_connection_and_update_events_amend_the_last_snapshot(self):
        self.send_snapshot()
        self.browser.send("connectionChanged", {**{k: self.snapshot[k] for k in ("connectionState", "canStart")},
                                                "sessionPhase": "stopping", "canStop": False, "sessionIssue": None,
                                                "statusNote": "Session ended"})
        self.assertEqual(self.read("#status-phase", "text"), "Stopping…")
        self.assertEqual(self.read("#status-note", "text"), "Session ended")
        self.assertEqual(self.elements("#session-issue"), [])
        self.browser.send("updateStateChanged", {"status": "checking", "automaticallyChecks": True,
                                                 "canCheckForUpdates": True, "supported": True})
        self.show("general")
        self.assertEqual(self.read("#update-status", "text"), "Checking…")
        self.assertEqual(self.read("#update-check", "enabled"), False)
        # the rest of the snapshot is still the one the host sent last
        self.assertEqual(self.read("#setting-autoStartSession", "checked"), True)


class NavigationTest(PageTestCase):
    def visible_panes(self):
        return [p for p in PANES if self.read(f"#pane-{p}", "visible")]

    def test_sidebar_and_host_navigation_show_one_pane_at_a_time(self):
        self.send_snapshot()
        self.assertEqual(self.visible_panes(), ["display"])
        for pane in PANES:
            self.show(pane)
            self.assertEqual(self.visible_panes(), [pane])
            self.assertEqual(self.read(f"#nav-{pane}", "getAttribute('aria-selected')"), "true")
        for pane in ["pencil", "gestures"]:
            self.browser.send("navigatePane", {"pane": pane})
            self.assertEqual(self.visible_panes(), [pane])
        for bad in ["Display", "pane.display", "", None, 3]:
            self.browser.send("navigatePane", {"pane": bad})
            self.assertEqual(self.visible_panes(), ["gestures"])

    def test_telemetry_is_asked_for_only_while_its_pane_is_shown(self):
        self.send_snapshot()
        self.browser.clear_posts()
        for pane in ["general", "general", "pencil", "display", "gestures"]:
            self.show(pane)
        self.browser.send("navigatePane", {"pane": "general"})
        self.assertEqual(self.browser.posted("setTelemetryActive"), [{"active": True}, {"active": False}, {"active": True}])
        self.browser.send("telemetryTick", {"encodedFrameCount": 12345, "droppedVideoFrames": 3, "penPacketCount": 678,
                                            "lastPressure": 0.4567, "lastMappedPressure": 0.25, "lastRollDeg": -12.34,
                                            "hasPostEventAccess": True, "isAXTrusted": False})
        shown = {key: self.read(f"#telemetry-{key}", "text") for key in
                 ["encodedFrameCount", "penPacketCount", "lastPressure", "lastRollDeg", "hasPostEventAccess", "isAXTrusted"]}
        self.assertEqual(shown, {"encodedFrameCount": "12,345", "penPacketCount": "678", "lastPressure": "0.457",
                                 "lastRollDeg": "-12.3°", "hasPostEventAccess": "Yes", "isAXTrusted": "No"})


    def test_the_host_asking_again_hears_what_the_shown_pane_wants(self):
        # The host calls this when it brings the window back, after it may have dropped the
        # request on a navigation that never replaced the page.
        self.send_snapshot()
        for pane, active in [("general", True), ("display", False)]:
            self.show(pane)
            self.browser.clear_posts()
            self.browser.run("window.__syncTelemetry && window.__syncTelemetry();")
            self.assertEqual(self.browser.posted("setTelemetryActive"), [{"active": active}])

class LayoutTest(PageTestCase):
    def box(self, css):
        return self.browser.run("const b = document.querySelector(arguments[0]).getBoundingClientRect();"
                                "return {top: b.top, bottom: b.bottom, left: b.left, width: b.width};", css)

    def test_the_panes_and_the_sidebar_fill_the_window_with_without_and_after_a_banner(self):
        without = copy.deepcopy(self.snapshot)
        without["sessionIssue"] = None
        without["hasAccessibilityPermission"] = True
        with_banner = copy.deepcopy(without)
        with_banner["sessionIssue"] = self.snapshot["sessionIssue"]
        height = self.browser.run("return window.innerHeight;")
        # A short pane: a tall one fills the window whatever the grid does.
        self.show("gestures")
        # Before any snapshot, without a banner, with one, and after it went away.
        for name, snapshot in [("first load", None), ("no banner", without), ("banner", with_banner),
                               ("dismissed", without)]:
            with self.subTest(name):
                if snapshot is not None:
                    self.send_snapshot(snapshot)
                self.browser.next_frame()
                header = self.box("#app-header")
                banners = self.box("#banners")
                shown = name == "banner"
                self.assertEqual(banners["width"] > 0, shown)
                top = banners["bottom"] if shown else header["bottom"]
                for part in ["#sidebar", "#panes"]:
                    box = self.box(part)
                    self.assertAlmostEqual(box["top"], top, delta=1, msg=part)
                    self.assertAlmostEqual(box["bottom"], height, delta=1, msg=part)

    def test_a_pane_taller_than_the_window_scrolls_inside_it(self):
        self.send_snapshot()
        self.show("general")
        self.browser.next_frame()
        metrics = self.browser.run("const p = document.getElementById('panes');"
                                   "return {scroll: p.scrollHeight, client: p.clientHeight, doc: document.documentElement.scrollHeight,"
                                   "window: window.innerHeight};")
        self.assertGreater(metrics["scroll"], metrics["client"])
        self.assertLessEqual(metrics["doc"], metrics["window"])

    def test_quick_key_fields_line_up_whatever_their_chords_say(self):
        snapshot = copy.deepcopy(self.snapshot)
        profile = snapshot["settings"]["workspaceConfig"]["profiles"][0]
        profile["quickKeys"] = [
            {"id": "k1", "label": "A", "symbolName": "", "keyCode": 0, "modifiers": 0},
            {"id": "k2", "label": "A much longer label for this key", "symbolName": "paintbrush.pointed",
             "keyCode": 6, "modifiers": 15},
            {"id": "k3", "label": "Z", "symbolName": "x", "keyCode": 122, "modifiers": 3},
        ]
        snapshot["matchedProfileID"] = profile["id"]
        self.send_snapshot(snapshot)
        self.show("sidebar")
        for field in ["label", "symbol", "chord", "remove"]:
            with self.subTest(field):
                boxes = [self.box(f"#quickkey-{i}-{field}") for i in range(3)]
                self.assertEqual({(round(b["left"]), round(b["width"])) for b in boxes}, {(round(boxes[0]["left"]), round(boxes[0]["width"]))})
                self.assertGreater(boxes[0]["width"], 0)

    def test_page_text_cannot_be_selected_but_fields_can(self):
        self.send_snapshot()
        self.show("sidebar")
        styles = self.browser.run("const style = (e) => getComputedStyle(e).getPropertyValue('-webkit-user-select') || getComputedStyle(e).userSelect;"
                                  "return [style(document.body), style(document.querySelector('.quick-key input[type=text]'))];")
        self.assertEqual(styles, ["none", "text"])


class PressureCurveTest(PageTestCase):
    def handles(self):
        return self.browser.run("return [...document.querySelectorAll('#pressure-curve .curve-point')]"
                                ".map((c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]);")

    @staticmethod
    def on_screen(points):
        # The editor's unit square: 240 points with a margin of 10.
        return [[10 + p["x"] * 220, 230 - p["y"] * 220] for p in points]

    def test_the_curve_drawn_is_the_one_the_host_applies(self):
        with open(os.path.join(page_harness.PAGE_ROOT, "js", "pressurePresets.js"), encoding="utf-8") as f:
            text = f.read()
        table = json.loads(text[text.index("= {") + 2:text.index("};") + 1])
        bent = [{"x": 0, "y": 0}, {"x": 0.5, "y": 0.9}, {"x": 1, "y": 1}]
        self.show("pencil")
        for preset in ["linear", "light", "standard", "firm", "custom"]:
            with self.subTest(preset):
                snapshot = copy.deepcopy(self.snapshot)
                snapshot["settings"]["pressurePreset"] = preset
                # A fresh profile keeps points of its own beside a preset: only custom uses them.
                snapshot["settings"]["customPressurePoints"] = bent
                self.send_snapshot(snapshot)
                expected = self.on_screen(bent if preset == "custom" else table[preset])
                for shown, wanted in zip(self.handles(), expected, strict=True):
                    self.assertAlmostEqual(shown[0], wanted[0], places=6)
                    self.assertAlmostEqual(shown[1], wanted[1], places=6)

    def test_dragging_a_presets_point_starts_a_custom_curve_from_the_points_shown(self):
        snapshot = copy.deepcopy(self.snapshot)
        snapshot["settings"]["pressurePreset"] = "linear"
        snapshot["settings"]["customPressurePoints"] = [{"x": 0, "y": 0}, {"x": 0.5, "y": 0.9}, {"x": 1, "y": 1}]
        self.send_snapshot(snapshot)
        self.show("pencil")
        self.browser.clear_posts()
        handle = self.elements("#pressure-curve .curve-point")[1]
        handle.send_keys(Keys.ARROW_UP)
        posted = self.browser.posted("updateSettings")
        self.assertEqual(posted[-1]["pressurePreset"], "custom")
        self.assertEqual(posted[-1]["customPressurePoints"],
                         [{"x": 0, "y": 0}, {"x": 0.33, "y": 0.34}, {"x": 0.67, "y": 0.67}, {"x": 1, "y": 1}])


class RedrawTest(PageTestCase):
    """What the host sends over and over reaches the DOM only where something changed."""

    OBSERVE = ("window.__mutations = [];"
               "window.__observer = new MutationObserver((list) => { for (const r of list) window.__mutations.push("
               "(r.target.id || r.target.parentElement?.id || r.target.nodeName) + ' ' + r.type + ' ' + (r.attributeName || '')); });"
               "window.__observer.observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});")

    def mutations(self):
        self.browser.next_frame()
        found = self.browser.run("const m = window.__mutations.slice(); window.__mutations.length = 0; return m;")
        return found

    def tick(self, **changes):
        payload = {"encodedFrameCount": 100, "droppedVideoFrames": 0, "penPacketCount": 7, "lastPressure": 0.5,
                   "lastMappedPressure": 0.25, "lastRollDeg": 3, "hasPostEventAccess": True, "isAXTrusted": True}
        payload.update(changes)
        self.browser.send("telemetryTick", payload)

    def test_a_repeated_snapshot_or_tick_changes_nothing_and_a_counter_changes_only_its_text(self):
        for pane in ["pencil", "sidebar", "general"]:
            with self.subTest(pane):
                self.send_snapshot()
                self.show(pane)
                self.tick()
                self.browser.run(self.OBSERVE)
                self.send_snapshot()
                self.browser.send("connectionChanged", {"statusNote": self.snapshot["statusNote"]})
                self.tick()
                self.assertEqual(self.mutations(), [])
                self.browser.run("window.__observer.disconnect();")
        # Ticks several times a second are drawn at most once a second, the latest one last.
        self.browser.run(self.OBSERVE)
        self.browser.run("window.__drawnAt = performance.now();")
        self.tick(encodedFrameCount=101)
        self.tick(encodedFrameCount=102)
        self.tick(encodedFrameCount=103)
        self.browser.wait_for(lambda: self.read("#telemetry-encodedFrameCount", "text") == "103", "the latest tick", 3)
        self.assertEqual(self.mutations(), ["telemetry-encodedFrameCount childList "])

    def test_the_pen_pressure_row_follows_the_uinput_flag_and_links_the_help(self):
        self.send_snapshot()
        self.show("general")
        for uinput, text, fix in [(False, "Off: /dev/uinput cannot be written", True), (True, "Available", False)]:
            with self.subTest(uinput=uinput):
                self.tick(hasPostEventAccess=uinput)
                self.browser.wait_for(lambda: self.read("#permission-pressure-state", "text") == text, text, 3)
                self.assertEqual(self.read("#permission-pressure-settings", "visible"), fix)
        self.tick(hasPostEventAccess=False)
        self.browser.wait_for(lambda: self.read("#permission-pressure-settings", "visible"), "the fix button", 3)
        self.browser.clear_posts()
        self.element("#permission-pressure-settings").click()
        self.assertEqual(self.browser.posted("openSystemSettings"), [{"target": "accessibility"}])


class ControlsTest(PageTestCase):
    def test_each_control_posts_its_action_and_waits_for_the_next_snapshot(self):
        blender = self.snapshot["settings"]["workspaceConfig"]["profiles"][1]["quickKeys"]
        display_a = "5F1C2E7A-3B44-4D0C-9E21-7A0C1B2D3E4F"
        cases = [
            ("display", "click", "#session-toggle", None, "stopSession", {}),
            ("display", "click", "#session-issue-dismiss", None, "dismissSessionIssue",
             {"code": "mirror_fallback", "detail": self.snapshot["sessionIssue"]["detail"]}),
            ("display", "click", "#permission-input-open", None, "openSystemSettings", {"target": "accessibility"}),
            ("display", "click", "#setting-displayMode-extend + span", None, "updateSettings", {"displayMode": "extend"}),
            ("display", "select", "#setting-selectedDisplayUUID", display_a, "updateSettings",
             {"selectedDisplayUUID": display_a}),
            ("display", "select", "#setting-selectedDisplayUUID", "", "updateSettings", {"selectedDisplayUUID": ""}),
            ("display", "select", "#setting-extendOrientation", "portrait", "updateSettings",
             {"extendOrientation": "portrait"}, {"displayMode": "extend"}),
            ("display", "click", "#setting-mirrorFitMode-fit + span", None, "updateSettings", {"mirrorFitMode": "fit"}),
            ("display", "click", "#reset-move-zoom", None, "resetMoveAndZoom", {}),
            ("display", "click", "#open-display-settings", None, "openSystemSettings", {"target": "displays"}),
            ("display", "click", "#setting-qualityMode-highDetail + span", None, "updateSettings",
             {"qualityMode": "highDetail"}),
            ("display", "click", "#setting-colorProfile-sRGB + span", None, "updateSettings", {"colorProfile": "sRGB"}),
            ("display", "click", "#setting-hideCursorWhileDrawing", None, "updateSettings",
             {"hideCursorWhileDrawing": False}),
            ("display", "click", "#setting-showPerformanceOverlay", None, "updateSettings",
             {"showPerformanceOverlay": True}),
            ("pencil", "select", "#setting-pressurePreset", "light", "updateSettings", {"pressurePreset": "light"}),
            ("pencil", "slide", "#setting-strokeSmoothing", 0.5, "updateSettings",
             {"strokeSmoothing": 0.5, "coalesce": True}),
            ("pencil", "click", "#setting-linePreviewEnabled", None, "updateSettings", {"linePreviewEnabled": False}),
            ("pencil", "select", "#setting-linePreviewColor", "indigo", "updateSettings", {"linePreviewColor": "indigo"}),
            ("pencil", "slide", "#setting-linePreviewWidthPt", 4, "updateSettings",
             {"linePreviewWidthPt": 4, "coalesce": True}),
            ("pencil", "slide", "#setting-linePreviewFadeMs", 200, "updateSettings",
             {"linePreviewFadeMs": 200, "coalesce": True}),
            ("pencil", "click", "#pencil-add-running", None, "runningApps", {"id": "running-1"}),
            ("pencil", "click", "#pencil-add-picked", None, "pickApp", {"id": "pick-1"}),
            ("sidebar", "select", "#setting-sidebarButtonStyle", "iconOnly", "updateSettings",
             {"sidebarButtonStyle": "iconOnly"}),
            ("sidebar", "click", "#setting-showSidebar", None, "updateSettings", {"showSidebar": False}),
            ("sidebar", "click", "#setting-showHoldModifiers", None, "updateSettings", {"showHoldModifiers": True}),
            ("sidebar", "click", "#setting-showQuickKeys", None, "updateSettings", {"showQuickKeys": False}),
            ("sidebar", "click", "#setting-showSoftKeyboard", None, "updateSettings", {"showSoftKeyboard": True}),
            ("sidebar", "click", "#quickkeys-reset", None, "resetQuickKeys", {"profileID": "blender"}),
            ("sidebar", "click", "#quickkey-1-remove", None, "updateQuickKeys",
             {"profileID": "blender", "quickKeys": [blender[0], blender[2]]}),
            ("sidebar", "type", "#quickkey-2-label", "Move", "updateQuickKeys",
             {"profileID": "blender", "quickKeys": [blender[0], blender[1], {**blender[2], "label": "Move"}]}),
            ("sidebar", "type", "#quickkey-0-symbol", "arrow.left", "updateQuickKeys",
             {"profileID": "blender", "quickKeys": [{**blender[0], "symbolName": "arrow.left"}, blender[1], blender[2]]}),
            ("gestures", "click", "#setting-twoFingerPanZoomEnabled", None, "updateSettings",
             {"twoFingerPanZoomEnabled": False}),
            ("gestures", "select", "#setting-twoFingerTap", "toggleSidebar", "updateSettings",
             {"twoFingerTap": "toggleSidebar"}),
            ("gestures", "select", "#setting-threeFingerTap", "disabled", "updateSettings", {"threeFingerTap": "disabled"}),
            ("gestures", "select", "#setting-oneFingerHoldPencil", "space", "updateSettings",
             {"oneFingerHoldPencil": "space"}),
            ("gestures", "select", "#setting-twoFingerHoldPencil", "command", "updateSettings",
             {"twoFingerHoldPencil": "command"}),
            ("general", "click", "#setting-autoStartSession", None, "updateSettings", {"autoStartSession": False}),
            ("general", "click", "#setting-launchAtLogin", None, "updateSettings", {"launchAtLogin": True}),
            ("general", "click", "#permission-input-settings", None, "openSystemSettings", {"target": "accessibility"}),
            ("general", "click", "#setting-autoCheckUpdates", None, "setAutoCheckUpdates", {"enabled": False}),
            ("general", "click", "#update-check", None, "checkForUpdates", {}),
            ("general", "click", "#update-install", None, "installUpdate", {}),
            ("general", "click", "#copy-diagnostics", None, "copyDiagnostics", {}),
        ]
        # Each row: the pane, what the user does to which control, the post expected, and what
        # the snapshot's settings must say for the control to be shown.
        for pane, how, css, value, action, payload, *shown_when in cases:
            with self.subTest(css=css, value=value):
                self.browser.driver.refresh()
                self.browser.wait_for(lambda: self.browser.posted("ready"), "ready")
                snapshot = copy.deepcopy(self.snapshot)
                for settings in shown_when:
                    snapshot["settings"].update(settings)
                self.send_snapshot(snapshot)
                self.show(pane)
                self.browser.clear_posts()
                self.operate(how, css, value)
                self.assertEqual(self.foreground_posts(), [{"action": action, "payload": payload}])

    def test_a_control_shows_the_hosts_answer_not_the_users_click(self):
        self.send_snapshot()
        self.element("#setting-hideCursorWhileDrawing").click()
        self.assertEqual(self.read("#setting-hideCursorWhileDrawing", "checked"), False)
        self.send_snapshot()  # the host kept the old value
        self.assertEqual(self.read("#setting-hideCursorWhileDrawing", "checked"), True)
        self.element("#setting-displayMode-extend + span").click()
        self.send_snapshot()
        self.assertEqual(self.read("#setting-displayMode-mirror", "checked"), True)

    def test_dragging_a_curve_point_posts_a_custom_curve_and_end_points_keep_their_pressure(self):
        self.send_snapshot()
        self.show("pencil")
        self.browser.clear_posts()
        points = self.elements("#pressure-curve .curve-point")
        ActionChains(self.browser.driver).click_and_hold(points[1]).move_by_offset(0, -44).release().perform()
        posts = self.browser.posted("updateSettings")
        self.assertGreater(len(posts), 0)
        last = posts[-1]
        self.assertEqual(last["pressurePreset"], "custom")
        self.assertEqual(last["coalesce"], True)
        dragged = last["customPressurePoints"]
        self.assertEqual(len(dragged), 4)
        self.assertAlmostEqual(dragged[1]["x"], 0.4, delta=0.02)
        self.assertAlmostEqual(dragged[1]["y"], 0.38, delta=0.03)  # 44 of 220 pixels is a fifth
        self.assertEqual(dragged[0], {"x": 0, "y": 0})

        self.browser.clear_posts()
        ActionChains(self.browser.driver).click_and_hold(points[0]).move_by_offset(60, -22).release().perform()
        first = self.browser.posted("updateSettings")[-1]["customPressurePoints"][0]
        self.assertEqual(first["x"], 0)
        self.assertAlmostEqual(first["y"], 0.1, delta=0.02)

    def test_curve_points_are_added_and_removed_but_never_below_two(self):
        self.send_snapshot()
        self.show("pencil")
        self.browser.clear_posts()
        self.element("#pressure-add-point").click()
        added = self.browser.posted("updateSettings")[-1]["customPressurePoints"]
        # into the widest gap, between (0.4, 0.18) and (0.75, 0.55) or (0, 0) and (0.4, 0.18)
        self.assertEqual([p["x"] for p in added], [0, 0.2, 0.4, 0.75, 1])

        two = copy.deepcopy(self.snapshot)
        two["settings"]["customPressurePoints"] = [{"x": 0, "y": 0}, {"x": 1, "y": 1}]
        self.send_snapshot(two)
        self.browser.clear_posts()
        self.element("#pressure-curve .curve-point").send_keys(Keys.DELETE)
        self.assertEqual(self.browser.posted("updateSettings"), [])
        self.assertEqual(self.read("#pressure-remove-point", "enabled"), False)

        self.send_snapshot()
        self.elements("#pressure-curve .curve-point")[2].click()
        self.element("#pressure-remove-point").click()
        remaining = self.browser.posted("updateSettings")[-1]["customPressurePoints"]
        self.assertEqual([p["x"] for p in remaining], [0, 0.4, 1])


class KeyRecordingTest(PageTestCase):
    def deliver(self, **data):
        self.browser.run(recorded_key_script(data))

    def test_a_recorded_key_changes_the_quick_key_that_asked_and_ends_recording(self):
        self.send_snapshot()
        self.show("sidebar")
        self.browser.clear_posts()
        self.element("#quickkey-2-chord").click()
        self.assertEqual(self.foreground_posts(), [{"action": "setKeyRecording",
                                                    "payload": {"owner": "quickKey", "active": True}}])
        self.assertEqual(self.read("#quickkey-2-chord", "text"), "Press a key…")
        self.browser.clear_posts()
        # a key for the other editor does not land here
        self.deliver(owner="pencil", keyCode=40, modifiers=3, label="⇧⌘K")
        self.assertEqual(self.foreground_posts(), [])
        self.deliver(owner="quickKey", keyCode=40, modifiers=3, label="⇧⌘K")
        blender = self.snapshot["settings"]["workspaceConfig"]["profiles"][1]["quickKeys"]
        self.assertEqual(self.foreground_posts(), [
            {"action": "setKeyRecording", "payload": {"owner": "quickKey", "active": False}},
            {"action": "updateQuickKeys", "payload": {"profileID": "blender", "quickKeys": [
                blender[0], blender[1], {**blender[2], "keyCode": 40, "modifiers": 3}]}}])
        self.assertEqual(self.read("#quickkey-2-chord", "text"), "G")  # until the host answers
        self.browser.clear_posts()
        self.deliver(owner="quickKey", keyCode=41, modifiers=0, label=";")
        self.assertEqual(self.foreground_posts(), [])

    def test_adding_a_quick_key_records_it_named_after_its_chord_with_a_fresh_id(self):
        self.send_snapshot()
        self.show("sidebar")
        Select(self.element("#quickkeys-profile")).select_by_value("general")
        self.element("#quickkey-add").click()
        self.deliver(owner="quickKey", keyCode=1, modifiers=1, label="⌘S")
        self.assertEqual(self.browser.posted("updateQuickKeys"), [{"profileID": "general", "quickKeys": [
            {"id": "general.key1", "label": "Ctrl+S", "symbolName": "", "keyCode": 1, "modifiers": 1}]}])

    def test_clicking_again_or_a_pane_change_from_the_host_ends_recording(self):
        self.send_snapshot()
        self.show("sidebar")
        self.element("#quickkey-0-chord").click()
        self.browser.clear_posts()
        self.element("#quickkey-0-chord").click()
        self.assertEqual(self.foreground_posts(), [{"action": "setKeyRecording",
                                                    "payload": {"owner": "quickKey", "active": False}}])
        self.element("#quickkey-0-chord").click()
        self.browser.send("navigatePane", {"pane": "sidebar"})  # the host already stopped recording
        self.browser.clear_posts()
        self.deliver(owner="quickKey", keyCode=40, modifiers=0, label="K")
        self.assertEqual(self.foreground_posts(), [])
        self.assertEqual(self.read("#quickkey-0-chord", "text"), "Ctrl+Z")

    def test_the_window_losing_focus_ends_recording(self):
        # The host stops recording on its own then; the field must not wait for a key.
        self.send_snapshot()
        self.show("sidebar")
        self.element("#quickkey-0-chord").click()
        self.browser.clear_posts()
        self.browser.run("window.dispatchEvent(new Event('blur'));")
        self.assertEqual(self.read("#quickkey-0-chord", "text"), "Ctrl+Z")
        self.assertEqual(self.foreground_posts(), [{"action": "setKeyRecording",
                                                    "payload": {"owner": "quickKey", "active": False}}])
        self.deliver(owner="quickKey", keyCode=40, modifiers=0, label="K")
        self.assertEqual(self.browser.posted("updateQuickKeys"), [])

    def test_starting_one_editor_stops_the_other(self):
        self.send_snapshot()
        self.show("sidebar")
        self.element("#quickkey-0-chord").click()
        self.show("pencil")
        self.browser.clear_posts()
        self.element("#global-doubleTap-chord-0").click()
        self.assertEqual([p["payload"] for p in self.foreground_posts()],
                         [{"owner": "quickKey", "active": False}, {"owner": "pencil", "active": True}])

    def test_keys_reach_the_page_through_the_receive_function_when_no_recorder_is_defined(self):
        self.send_snapshot()
        self.show("sidebar")
        self.element("#quickkey-0-chord").click()
        self.browser.run("window.__slatewick = undefined;")
        self.deliver(owner="quickKey", keyCode=40, modifiers=1, label="⌘K")
        keys = self.browser.posted("updateQuickKeys")[-1]["quickKeys"]
        self.assertEqual((keys[0]["keyCode"], keys[0]["modifiers"]), (40, 1))


class PencilShortcutEditorTest(PageTestCase):
    def saves(self):
        return self.browser.posted("savePencilShortcuts")

    def answer(self, config, revision, saved, generation):
        snapshot = copy.deepcopy(self.snapshot)
        snapshot["settings"]["pencilShortcuts"] = config
        snapshot["settings"]["pencilRevision"] = revision
        self.send_snapshot(snapshot)
        self.browser.send("pencilSaved", {"saved": saved, "generation": generation})
        return snapshot

    def test_round_trip_sends_the_snapshots_revision_and_matches_the_answer_by_generation(self):
        self.send_snapshot()
        self.show("pencil")
        Select(self.element("#global-squeeze")).select_by_value("builtin:undo")
        first = self.saves()[-1]
        expected = copy.deepcopy(self.snapshot["settings"]["pencilShortcuts"])
        expected["squeeze"] = {"type": "builtin", "action": "undo"}
        self.assertEqual(first["revision"], 7)
        self.assertEqual(first["config"], expected)
        self.assertEqual(self.read("#pencil-save-status", "text"), "Saving…")

        # the host stored it: a new revision and the echo of this request's generation
        self.answer(first["config"], 8, True, first["generation"])
        self.assertEqual(self.read("#pencil-save-status", "text"), "Saved")
        self.assertEqual(self.read("#global-squeeze", "value"), "builtin:undo")

        # the next edit starts from that snapshot and its revision
        self.element("#scenario-10-enabled").click()
        second = self.saves()[-1]
        self.assertEqual(second["revision"], 8)
        self.assertGreater(second["generation"], first["generation"])
        self.assertEqual(second["config"]["squeeze"], {"type": "builtin", "action": "undo"})
        self.assertEqual(second["config"]["scenarios"][10]["enabled"], True)

        # an answer to an older request does not speak for this one
        self.browser.send("pencilSaved", {"saved": True, "generation": first["generation"]})
        self.assertEqual(self.read("#pencil-save-status", "text"), "Saving…")
        self.answer(first["config"], 9, False, second["generation"])
        self.assertEqual(self.read("#pencil-save-status", "text"),
                         "Not saved: the shortcuts changed meanwhile. The current ones are shown.")
        self.assertEqual(self.read("#scenario-10-enabled", "checked"), False)

    def test_switching_to_two_keys_records_both_before_saving(self):
        self.send_snapshot()
        self.show("pencil")
        self.browser.clear_posts()
        Select(self.element("#scenario-10-squeeze")).select_by_value("alternate")
        self.assertEqual(self.browser.posted("setKeyRecording"), [{"owner": "pencil", "active": True}])
        self.assertEqual(self.saves(), [])
        self.browser.run(recorded_key_script({"owner": "pencil", "keyCode": 11, "modifiers": 0, "label": "B"}))
        self.assertEqual(self.saves(), [])
        self.browser.run(recorded_key_script({"owner": "pencil", "keyCode": 14, "modifiers": 8, "label": "⌃E"}))
        self.assertEqual(self.saves()[-1]["config"]["scenarios"][10]["squeeze"],
                         {"type": "alternate", "keys": [{"keyCode": 11, "modifiers": 0}, {"keyCode": 14, "modifiers": 8}]})
        self.assertEqual([p["active"] for p in self.browser.posted("setKeyRecording")], [True, False, True, False])

    def test_recording_one_chord_keeps_the_other_and_unusable_keys_are_refused(self):
        self.send_snapshot()
        self.show("pencil")
        self.element("#scenario-10-doubleTap-chord-0").click()
        self.browser.run(recorded_key_script({"owner": "pencil", "keyCode": 200, "modifiers": 0, "label": "?"}))
        self.assertEqual(self.saves(), [])
        self.assertEqual(self.read("#pencil-save-status", "text"), "That key cannot be used for the pencil.")
        self.element("#scenario-10-doubleTap-chord-0").click()
        self.browser.run(recorded_key_script({"owner": "pencil", "keyCode": 16, "modifiers": 1, "label": "⌘Y"}))
        self.assertEqual(self.saves()[-1]["config"]["scenarios"][10]["doubleTap"],
                         {"type": "alternate", "keys": [{"keyCode": 16, "modifiers": 1}, {"keyCode": 6, "modifiers": 3}]})

    def test_scenario_edits_keep_the_document_valid(self):
        self.send_snapshot()
        self.show("pencil")
        cases = [
            ("inherit drops the override", lambda: Select(self.element("#scenario-10-doubleTap")).select_by_value("inherit"),
             lambda doc: "doubleTap" not in doc["scenarios"][10]),
            ("patterns are split and trimmed", lambda: self.operate("type", "#scenario-10-patterns", " a.b ,, c.d "),
             lambda doc: doc["scenarios"][10]["patterns"] == ["a.b", "c.d"]),
            ("names are trimmed", lambda: self.operate("type", "#scenario-10-name", "  Sketch Pro  "),
             lambda doc: doc["scenarios"][10]["name"] == "Sketch Pro"),
            ("the user's scenario is removed", lambda: self.element("#scenario-10-remove").click(),
             lambda doc: [s["id"] for s in doc["scenarios"]] == [s["id"] for s in self.snapshot["pencilCatalog"]["defaults"]]),
            ("a template is added once", lambda: self.element("#pencil-add-template").click(),
             lambda doc: doc["scenarios"][-1] == self.snapshot["pencilCatalog"]["templates"][0]),
        ]
        for name, act, check in cases:
            with self.subTest(name):
                self.send_snapshot()
                self.browser.clear_posts()
                act()
                saves = self.saves()
                self.assertEqual(len(saves), 1)
                self.assertTrue(check(saves[0]["config"]), saves[0]["config"])

        # an empty name or pattern list is not sent
        for css, text in [("#scenario-10-name", "   "), ("#scenario-10-patterns", " , ")]:
            self.send_snapshot()
            self.browser.clear_posts()
            self.operate("type", css, text)
            self.assertEqual(self.saves(), [])

    def test_applications_from_the_running_list_and_the_picker_become_scenarios(self):
        self.send_snapshot()
        self.show("pencil")
        self.element("#pencil-add-running").click()
        request = self.browser.posted("runningApps")[-1]["id"]
        self.browser.send("runningApps", {"id": "stale", "apps": [{"name": "Old", "macBundle": "org.old"}]})
        self.assertEqual(self.elements("#pencil-running-apps button"), [])
        self.browser.send("runningApps", {"id": request, "apps": [
            {"name": "Sketcher", "macBundle": "org.example.Sketcher"},
            {"name": "  Paint\u200b Box ", "macBundle": "org.example.PaintBox"}]})
        buttons = self.elements("#pencil-running-apps button")
        self.assertEqual([b.is_enabled() for b in buttons], [False, True])  # Sketcher has a scenario already
        buttons[1].click()
        added = self.saves()[-1]["config"]["scenarios"][-1]
        self.assertEqual(added, {"id": "user.app.org.example.PaintBox", "name": "Paint Box", "kind": "app",
                                 "enabled": True, "patterns": ["org.example.PaintBox"]})

        self.browser.clear_posts()
        self.element("#pencil-add-picked").click()
        request = self.browser.posted("pickApp")[-1]["id"]
        self.browser.send("pickedApp", {"id": request})
        self.assertEqual(self.read("#pencil-add-note", "text"), "That item is not an application.")
        self.assertEqual(self.saves(), [])
        self.element("#pencil-add-picked").click()
        request = self.browser.posted("pickApp")[-1]["id"]
        self.browser.send("pickedApp", {"id": request, "name": "Sketcher", "macBundle": "org.example.Sketcher"})
        added = self.saves()[-1]["config"]["scenarios"][-1]
        self.assertEqual(added["id"], "user.app.org.example.Sketcher-2")  # ids stay unique


class WindowHeaderTest(PageTestCase):
    def last_geometry(self):
        self.browser.next_frame()
        return self.browser.posted("syncDragExclusions")[-1]

    def box(self, css):
        return self.browser.run("const b = arguments[0].getBoundingClientRect();"
                                "return {x: b.x, y: b.y, w: b.width, h: b.height};", self.element(css))

    def test_window_metrics_size_the_header_and_leave_room_for_the_window_buttons(self):
        self.send_snapshot()
        for y, x, height in [(26.0, 91.0, 52), (20.0, 16.0, 40), (30.0, 100.0, 60)]:
            self.browser.run(f"window.__applyMacWindowMetrics({y}, {x});")
            self.assertEqual(self.box("#app-header")["h"], height)
            self.assertGreaterEqual(self.box("#status-dot")["x"], x)
        for bad in ["NaN, 10", "10, Infinity", "'a', 'b'", "-5, 10", "26, 91, -1", "26, 91, NaN", "26, 91, '58'"]:
            self.browser.run(f"window.__applyMacWindowMetrics({bad});")
            self.assertEqual(self.box("#app-header")["h"], 60)

    def test_the_start_stop_button_keeps_clear_of_the_room_on_the_right(self):
        self.send_snapshot()
        width = self.browser.run("return document.documentElement.clientWidth;")
        for right in [0, 58, 120, 200]:
            with self.subTest(right=right):
                self.browser.run(f"window.__applyMacWindowMetrics(26, 91, {right});")
                button = self.box("#session-toggle")
                self.assertLessEqual(button["x"] + button["w"], width - right)
                self.assertGreater(button["w"], 0)
                # the left end keeps its room too
                self.assertGreaterEqual(self.box("#status-dot")["x"], 91)
        # told nothing about the right end, the header takes it back
        self.browser.run("window.__applyMacWindowMetrics(26, 91);")
        button = self.box("#session-toggle")
        self.assertGreater(button["x"] + button["w"], width - 58)

    def test_drag_exclusions_cover_the_header_controls_and_follow_the_layout(self):
        self.send_snapshot()
        geometry = self.last_geometry()
        self.assertIn(self.box("#session-toggle"), geometry["rects"])
        self.assertIn(self.box("#nav-general"), geometry["rects"])
        self.assertEqual(geometry["isSidebarVisible"], True)
        self.assertEqual(geometry["sidebarWidth"], self.box("#sidebar")["w"])
        nav = self.box("#pane-nav")
        self.assertEqual(geometry["sidebarNavBottomY"], nav["y"] + nav["h"])
        for rect in geometry["rects"]:
            self.assertTrue(rect["w"] > 0 and rect["h"] > 0)

        # the header grows: everything below it moves and is reported again
        self.browser.run("window.__applyMacWindowMetrics(40, 91);")
        moved = self.last_geometry()
        self.assertIn(self.box("#session-toggle"), moved["rects"])
        self.assertNotEqual(moved, geometry)
        # a banner pushes the sidebar down
        without_issue = copy.deepcopy(self.snapshot)
        without_issue["sessionIssue"] = None
        self.send_snapshot(without_issue)
        before = self.last_geometry()["sidebarNavBottomY"]
        self.browser.send("connectionChanged", {"sessionIssue": self.snapshot["sessionIssue"]})
        after = self.last_geometry()["sidebarNavBottomY"]
        nav = self.box("#pane-nav")
        self.assertEqual(after, nav["y"] + nav["h"])
        self.assertGreater(after, before)
        # nothing changed: nothing is sent
        count = len(self.browser.posted("syncDragExclusions"))
        self.send_snapshot()
        self.browser.next_frame()
        self.assertEqual(len(self.browser.posted("syncDragExclusions")), count)


class LanguageTest(PageTestCase):
    def test_the_snapshots_preferred_languages_choose_the_strings(self):
        cases = [(["de-AT", "en"], "de", "Anzeige", "Überträgt"), (["fr-FR", "en-US"], "en", "Display", "Streaming"),
                 (["fr-FR", "de"], "de", "Anzeige", "Überträgt"), ([], "en", "Display", "Streaming")]
        for languages, lang, pane_name, phase in cases:
            with self.subTest(languages=languages):
                snapshot = copy.deepcopy(self.snapshot)
                snapshot["preferredLanguages"] = languages
                self.send_snapshot(snapshot)
                self.assertEqual(self.read("html", "lang"), lang)
                self.assertEqual(self.read("#nav-display", "text"), pane_name)
                self.assertEqual(self.read("#status-phase", "text"), phase)
                # rebuilt in the new language, still showing the snapshot's values
                self.assertEqual(self.read("#setting-displayMode-mirror", "checked"), True)

    def test_a_rebuild_keeps_the_shown_pane(self):
        self.send_snapshot()
        self.show("gestures")
        snapshot = copy.deepcopy(self.snapshot)
        snapshot["preferredLanguages"] = ["de"]
        self.send_snapshot(snapshot)
        self.assertEqual(self.read("#pane-gestures", "visible"), True)
        self.assertEqual(self.read("#setting-twoFingerTap option:checked", "text"), "Widerrufen")


    def test_a_rebuild_keeps_the_last_telemetry_tick(self):
        # Ticks come only when a counter changes: an idle host sends none after the rebuild.
        self.send_snapshot()
        self.show("general")
        self.browser.send("telemetryTick", {"encodedFrameCount": 12345, "droppedVideoFrames": 3, "penPacketCount": 678,
                                            "lastPressure": 0.5, "lastMappedPressure": 0.25, "lastRollDeg": 10,
                                            "hasPostEventAccess": True, "isAXTrusted": False})
        snapshot = copy.deepcopy(self.snapshot)
        snapshot["preferredLanguages"] = ["de"]
        self.send_snapshot(snapshot)
        self.assertEqual(self.read("#telemetry-encodedFrameCount", "text"), "12.345")
        self.assertEqual(self.read("#telemetry-hasPostEventAccess", "text"), "Ja")

class BrowserLanguageTest(PageTestCase):
    languages = ["de-DE", "de"]

    def test_before_the_first_snapshot_the_browsers_languages_choose(self):
        self.assertEqual(self.read("html", "lang"), "de")
        self.assertEqual(self.read("#nav-general", "text"), "Allgemein")


class StringTablesTest(unittest.TestCase):
    """Every language says everything English says, with the same placeholders."""

    def tables(self):
        with open(os.path.join(page_harness.PAGE_ROOT, "js", "strings.js"), encoding="utf-8") as f:
            source = f.read()
        tables = {}
        for name, body in re.findall(r"^const (\w+) = \{\n(.*?)^\};", source, re.M | re.S):
            tables[name] = dict(re.findall(r"^  '([^']+)': '((?:[^'\\]|\\.)*)',$", body, re.M))
        return tables

    def test_every_table_has_every_english_key_with_its_placeholders(self):
        tables = self.tables()
        english = tables.pop("en")
        self.assertGreater(len(english), 100)
        self.assertEqual(sorted(tables), ["de"])
        for language, table in tables.items():
            with self.subTest(language=language):
                self.assertEqual(sorted(set(english) - set(table)), [])
                self.assertEqual(sorted(set(table) - set(english)), [])
                for key, text in english.items():
                    self.assertEqual(sorted(re.findall(r"\{(\w+)\}", table[key])), sorted(re.findall(r"\{(\w+)\}", text)), key)


if __name__ == "__main__":
    unittest.main(verbosity=2)
