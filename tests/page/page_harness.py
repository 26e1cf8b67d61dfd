"""Runs the page in headless Chromium against a stub of the host.

The page's files are served over a loopback HTTP server started here (Chromium does not load
JavaScript modules from file://). Before any page script runs, a stub installs the message handler
the host provides, recording every post, and counts script errors. Events reach the page the way
the host sends them: as a call of window.__slateWickReceive(name, payload).
"""

import functools
import http.server
import json
import os
import shutil
import tempfile
import threading
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:  # reported by missing_tools()
    webdriver = None

CHROMIUM = os.environ.get("SLATEWICK_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("SLATEWICK_CHROMEDRIVER", "/usr/bin/chromedriver")
HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "DesktopUI"))

STUB = """
window.__posts = [];
window.__scriptErrors = [];
window.webkit = { messageHandlers: { slateWick: { postMessage(message) {
  window.__posts.push(JSON.parse(JSON.stringify(message)));
} } } };
window.addEventListener('error', (e) => window.__scriptErrors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => window.__scriptErrors.push(String(e.reason)));
"""


def missing_tools():
    """What this machine lacks to run the browser tests, or None."""
    if webdriver is None:
        return "python3-selenium is not installed (run the tests with Debian's /usr/bin/python3)"
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            return f"{path} is not installed"
    return None


def load_snapshot():
    with open(os.path.join(HERE, "snapshot.json"), encoding="utf-8") as f:
        return json.load(f)


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".css": "text/css", ".json": "application/json"}

    def log_message(self, *args):
        pass


class PageServer:
    def __init__(self):
        handler = functools.partial(_QuietHandler, directory=PAGE_ROOT)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/index.html"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


class Browser:
    def __init__(self, languages=None):
        self.profile = tempfile.mkdtemp(prefix="slatewick-page-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        args = ["--headless=new", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                "--window-size=1100,800", f"--user-data-dir={self.profile}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        if languages:
            args.append(f"--lang={languages[0]}")
            options.add_experimental_option("prefs", {"intl.accept_languages": ",".join(languages)})
        for arg in args:
            options.add_argument(arg)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_script_timeout(10)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STUB})
        # Dates on the page are shown in local time; the tests expect the same one everywhere.
        self.driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": "UTC"})

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    # Loads the page and waits until its module has run (it posts `ready` last).
    def open(self, url):
        self.driver.get(url)
        self.wait_for(lambda: any(p.get("action") == "ready" for p in self.posts()), "the page's ready")
        self.browser_log()  # start every test with an empty log

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def send(self, event, payload):
        self.run("window.__slateWickReceive(arguments[0], arguments[1]);", event, payload)

    def posts(self):
        return self.run("return window.__posts;")

    def clear_posts(self):
        self.run("window.__posts.length = 0;")

    def posted(self, action):
        return [p["payload"] for p in self.posts() if p.get("action") == action]

    def script_errors(self):
        return self.run("return window.__scriptErrors;")

    def browser_log(self):
        return self.driver.get_log("browser")

    def wait_for(self, condition, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.02)

    # One animation frame, after which the page's measured layout has been posted.
    def next_frame(self):
        self.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
