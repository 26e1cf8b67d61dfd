"""CPU of the settings page's web process while the host streams, against a plain page.

Run with Debian's interpreter: /usr/bin/python3 bench/page/page_cpu_bench.py [seconds]
It starts an Xvfb of its own and loads the page in WebKitGTK with the main window's settings
(software rendering), then for each case measures the web process's CPU over the same span:
  - idle:      the recorded streaming snapshot, the Display pane shown, no events;
  - telemetry: the General pane shown, a telemetry tick every 250 ms with changing counters;
  - the same two with the engine's default (composited) rendering, for comparison.
The baseline is a plain page sent the same ticks; the figures are percent of one core and
the ratio to that baseline.
"""

import json
import os
import random
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "DesktopUI"))
SNAPSHOT = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "page", "snapshot.json"))
SPAN = float(sys.argv[1]) if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else 10.0


def start_xvfb():
    chooser = random.Random(os.getpid())
    for _ in range(20):
        number = chooser.randrange(2000, 3000)
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", f":{number}", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                   "1280x800x24", "-displayfd", str(write_end)], pass_fds=[write_end],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        ready = select.select([read_end], [], [], 20)[0] and os.read(read_end, 16).strip() == str(number).encode()
        os.close(read_end)
        if ready:
            return server, f":{number}"
        server.terminate()
        server.wait()
    raise RuntimeError("Xvfb did not start")


def run_case(case):
    """One case in a child process on the given display; prints its CPU seconds as JSON."""
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", "4.1")
    from gi.repository import Gio, GLib, Gtk, WebKit2

    types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
             ".json": "application/json"}

    def serve(request):
        path = request.get_path().lstrip("/") or "index.html"
        with open(os.path.join(ROOT, path), "rb") as f:
            data = f.read()
        request.finish(Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data)), len(data),
                       types.get(os.path.splitext(path)[1], "application/octet-stream"))

    def web_process_cpu():
        total = 0
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[1]) == os.getpid():
                total += int(fields[11]) + int(fields[12])
        return total / os.sysconf("SC_CLK_TCK")

    state = {"ticks": 0}

    def tick():
        state["ticks"] += 1
        n = state["ticks"]
        payload = {"encodedFrameCount": n * 15, "droppedVideoFrames": n // 10, "penPacketCount": n * 60,
                   "lastPressure": (n % 100) / 100, "lastMappedPressure": (n % 90) / 100, "lastRollDeg": n % 360,
                   "hasPostEventAccess": True, "isAXTrusted": True}
        view.evaluate_javascript(f'window.__slateWickReceive("telemetryTick", {json.dumps(payload)});', -1,
                                 None, None, None, None)
        return True

    def measure():
        start = web_process_cpu()
        if case["ticks"]:
            GLib.timeout_add(250, tick)
        GLib.timeout_add(int(SPAN * 1000), lambda: (print(json.dumps({"cpu": web_process_cpu() - start})),
                                                    loop.quit()))
        return False

    def received(_, message):
        if json.loads(message.get_js_value().to_json(0)).get("action") != "ready":
            return
        with open(SNAPSHOT, encoding="utf-8") as f:
            snapshot = f.read()
        view.evaluate_javascript(f'window.__slateWickReceive("stateSnapshot", {snapshot});'
                                 f'document.getElementById("nav-{case["pane"]}").click();', -1, None, None, None, None)
        GLib.timeout_add(2000, measure)

    WebKit2.WebContext.get_default().register_uri_scheme("slatewick", serve)
    content = WebKit2.UserContentManager()
    content.connect("script-message-received::slateWick", received)
    content.register_script_message_handler("slateWick")
    view = WebKit2.WebView.new_with_user_content_manager(content)
    if case["software"]:
        view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window = Gtk.Window()
    window.add(view)
    window.set_default_size(960, 680)
    window.show_all()
    if case["page"] == "plain":
        view.load_html("<html><body><p>baseline</p><script>window.__slateWickReceive = () => {};"
                       "window.webkit.messageHandlers.slateWick.postMessage({action: 'ready'});</script>"
                       "<div id='nav-display'></div><div id='nav-general'></div></body></html>", "slatewick://ui/")
    else:
        view.load_uri("slatewick://ui/index.html")
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(int(SPAN) + 60, loop.quit)
    loop.run()


CASES = [
    ("baseline: plain page, ticks", {"page": "plain", "pane": "general", "ticks": True, "software": True}),
    ("idle, Display pane", {"page": "ui", "pane": "display", "ticks": False, "software": True}),
    ("telemetry, General pane", {"page": "ui", "pane": "general", "ticks": True, "software": True}),
    ("idle, composited (engine default)", {"page": "ui", "pane": "display", "ticks": False, "software": False}),
    ("telemetry, composited (engine default)", {"page": "ui", "pane": "general", "ticks": True, "software": False}),
]


def main():
    if "--case" in sys.argv:
        run_case(json.loads(sys.argv[sys.argv.index("--case") + 1]))
        return
    server, display = start_xvfb()
    try:
        env = {**os.environ, "DISPLAY": display, "GDK_BACKEND": "x11"}
        env.pop("WAYLAND_DISPLAY", None)
        baseline = None
        print(f"web process CPU over {SPAN:.0f} s, percent of one core")
        for name, case in CASES:
            # Once more when a case could not reach the display.
            for _ in range(2):
                run = subprocess.run([sys.executable, "-B", __file__, "--case", json.dumps(case)], env=env,
                                     capture_output=True, text=True, timeout=SPAN + 120)
                lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
                if run.returncode == 0 and lines:
                    break
            if run.returncode != 0 or not lines:
                print(f"{name:42s} failed: {run.stderr.strip()[-300:]}")
                continue
            percent = 100 * json.loads(lines[-1])["cpu"] / SPAN
            baseline = percent if baseline is None else baseline
            ratio = f"{percent / baseline:6.1f}x baseline" if baseline > 0 else ""
            print(f"{name:42s} {percent:6.2f} %  {ratio}")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
