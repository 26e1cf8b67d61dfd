"""The page inside WebKitGTK, the engine of the main window, on an Xvfb of the test's own."""

import json
import os
import select
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "DesktopUI"))


def webkit_missing():
    probe = subprocess.run([sys.executable, "-c", "import gi; gi.require_version('WebKit2', '4.1')"],
                           capture_output=True)
    if probe.returncode != 0:
        return "WebKitGTK 4.1's introspection data (gir1.2-webkit2-4.1) or python3-gi is missing"
    return None


class Xvfb:
    """Xvfb on a display number it picks itself (-displayfd), stopped by its pid."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x800x24",
                                         "-displayfd", str(write_end)], pass_fds=[write_end],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 20)
        number = os.read(read_end, 16).decode().strip() if ready else ""
        os.close(read_end)
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start (is the xvfb package installed?)")
        self.display = f":{number}"

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@unittest.skipIf(webkit_missing(), webkit_missing() or "")
class WebKitPageTest(unittest.TestCase):
    def test_the_page_loads_posts_ready_and_renders_a_snapshot_without_script_errors(self):
        server = Xvfb()
        try:
            env = {**os.environ, "DISPLAY": server.display, "GDK_BACKEND": "x11"}
            env.pop("WAYLAND_DISPLAY", None)
            run = subprocess.run([sys.executable, "-B", os.path.join(HERE, "webkit_page_runner.py"), PAGE_ROOT,
                                  os.path.join(HERE, "snapshot.json")], env=env, capture_output=True, text=True,
                                 timeout=120)
        finally:
            server.stop()
        self.assertEqual(run.returncode, 0, run.stderr)
        result = json.loads(run.stdout.strip().splitlines()[-1])
        self.assertNotIn("timedOut", result, result)
        self.assertNotIn("scriptError", result, result)
        self.assertEqual(result["failedRequests"], [])
        self.assertIn("js/main.js", result["requests"])
        self.assertEqual(result["posts"][0], "ready")
        with open(os.path.join(HERE, "snapshot.json"), encoding="utf-8") as f:
            snapshot = json.load(f)
        self.assertEqual(result["page"], {"errors": [], "phase": "Streaming", "lang": "en",
                                          "scenarios": len(snapshot["settings"]["pencilShortcuts"]["scenarios"])})


if __name__ == "__main__":
    unittest.main(verbosity=2)
