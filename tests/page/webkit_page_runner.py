"""Loads the page in a WebKitGTK view the way the program does, and prints what happened as JSON.

The page is served from the custom scheme slatewick://ui/ and talks through the script message
handler "slateWick"; on `ready` this answers with the recorded snapshot, visits every pane and
collects the posts and script errors. Run with DISPLAY set.
"""

import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

ROOT, SNAPSHOT = sys.argv[1], sys.argv[2]
TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
         ".json": "application/json"}
COLLECT_ERRORS = """
window.__scriptErrors = [];
window.addEventListener('error', (e) => window.__scriptErrors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => window.__scriptErrors.push(String(e.reason)));
"""
VISIT = """
for (const pane of ['display', 'pencil', 'sidebar', 'gestures', 'general']) {
  document.getElementById('nav-' + pane).click();
}
const visited = { errors: window.__scriptErrors, scenarios: document.querySelectorAll('.scenario').length,
  phase: document.getElementById('status-phase').textContent, lang: document.documentElement.lang };
// Where the parts of the window lie without a banner, with one, and once it is gone again.
const box = (id) => { const b = document.getElementById(id).getBoundingClientRect(); return [b.top, b.bottom]; };
const measure = () => ({ height: window.innerHeight, header: box('app-header'), banners: box('banners'),
  sidebar: box('sidebar'), panes: box('panes') });
const bannerless = { ...window.__snapshot, sessionIssue: null, hasScreenRecordingPermission: true,
  hasAccessibilityPermission: true, workspaceLoadFailed: false };
// A short pane: a tall one fills the window whatever the grid does.
document.getElementById('nav-gestures').click();
const layout = {};
for (const [name, snapshot] of [['none', bannerless], ['banner', window.__snapshot], ['dismissed', bannerless]]) {
  window.__slateWickReceive('stateSnapshot', snapshot);
  layout[name] = measure();
}
JSON.stringify({ visited, layout, userSelect: getComputedStyle(document.body).webkitUserSelect });
"""

result = {"requests": [], "posts": [], "failedRequests": []}


def serve(request):
    path = request.get_path().lstrip("/") or "index.html"
    result["requests"].append(path)
    full = os.path.realpath(os.path.join(ROOT, path))
    try:
        with open(full, "rb") as f:
            data = f.read()
    except OSError as error:
        result["failedRequests"].append(path)
        request.finish_error(GLib.Error.new_literal(Gio.io_error_quark(), str(error), Gio.IOErrorEnum.NOT_FOUND))
        return
    stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
    request.finish(stream, len(data), TYPES.get(os.path.splitext(full)[1], "application/octet-stream"))


def finish(view, task):
    try:
        result["page"] = json.loads(view.evaluate_javascript_finish(task).to_string())
    except GLib.Error as error:  # a script error in the page's receive function or the visit
        result["scriptError"] = error.message
    loop.quit()


def received(_, message):
    post = json.loads(message.get_js_value().to_json(0))
    result["posts"].append(post["action"])
    if post["action"] == "ready":
        with open(SNAPSHOT, encoding="utf-8") as f:
            snapshot = f.read()
        view.evaluate_javascript(f'window.__snapshot = {snapshot};'
                                 'window.__slateWickReceive && window.__slateWickReceive("stateSnapshot", window.__snapshot);'
                                 + VISIT, -1, None, None, None, finish)


WebKit2.WebContext.get_default().register_uri_scheme("slatewick", serve)
content = WebKit2.UserContentManager()
content.add_script(WebKit2.UserScript.new(COLLECT_ERRORS, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
content.connect("script-message-received::slateWick", received)
content.register_script_message_handler("slateWick")
view = WebKit2.WebView.new_with_user_content_manager(content)
window = Gtk.Window()
window.add(view)
window.set_default_size(1000, 700)
window.show_all()
view.load_uri("slatewick://ui/index.html")

loop = GLib.MainLoop()
GLib.timeout_add_seconds(60, lambda: (result.setdefault("timedOut", True), loop.quit()))
loop.run()
print(json.dumps(result))
