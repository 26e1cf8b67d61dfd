"""The page inside WebKitGTK, the engine of the main window, on an Xvfb of the test's own."""

import json
import os
import random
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
    """Xvfb of the test's own, stopped by its pid.

    Several servers picking their own number at once (-displayfd alone) can both report the same
    one, and the loser exits after reporting; a number chosen here is taken through the server's
    lock file or refused, so a refusal just moves on to another number.
    """

    def __init__(self):
        chooser = random.Random(os.getpid())
        for _ in range(20):
            number = chooser.randrange(200, 2000)
            if self._start(number):
                self.display = f":{number}"
                return
        raise RuntimeError("Xvfb did not start (is the xvfb package installed?)")

    def _start(self, number):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", f":{number}", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                         "1280x800x24", "-displayfd", str(write_end)], pass_fds=[write_end],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        reported = b""
        while not reported.endswith(b"\n") and select.select([read_end], [], [], 20)[0]:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            reported += chunk
        os.close(read_end)
        if reported.strip() == str(number).encode():
            return True
        self.stop()
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class WebKitPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The install step provides WebKitGTK's introspection data: lacking it is a failure.
        missing = webkit_missing()
        if missing:
            raise RuntimeError(missing + " (scripts/install-deps installs it)")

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
        self.assertEqual(result["page"]["visited"], {"errors": [], "phase": "Streaming", "lang": "en",
                                                     "scenarios": len(snapshot["settings"]["pencilShortcuts"]["scenarios"])})
        # A pen stroke over the window must not select the page's text.
        self.assertEqual(result["page"]["userSelect"], "none")
        # The sidebar and the panes reach the window's bottom whether a banner is shown or not.
        for name, parts in result["page"]["layout"].items():
            with self.subTest(name):
                banner = parts["banners"][1] > parts["banners"][0]
                self.assertEqual(banner, name == "banner")
                top = parts["banners"][1] if banner else parts["header"][1]
                for part in ["sidebar", "panes"]:
                    self.assertAlmostEqual(parts[part][0], top, delta=1, msg=part)
                    self.assertAlmostEqual(parts[part][1], parts["height"], delta=1, msg=part)


if __name__ == "__main__":
    unittest.main(verbosity=2)
