"""A small HTTPS server for the update tests.

Usage: https_test_server.py <folder> <certificate> <key> -displayfd <fd>
Serves the files below <folder>; <folder>/routes.json (read on every request) may map a path to
{"redirect": "<location>"}, {"truncate": true} (announces the full length, sends half and
closes) or {"slow": true} (a kilobyte every 50 ms). Writes its port and a newline to <fd> once it accepts connections, the way an X server
reports its display, so that the tests start it with the same helper.
"""
import http.server
import json
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        folder = self.server.folder
        try:
            with open(os.path.join(folder, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path, {})
        if "redirect" in route:
            self.send_response(302)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.realpath(os.path.join(folder, self.path.lstrip("/")))
        if not path.startswith(os.path.realpath(folder) + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if route.get("truncate"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if route.get("slow"):
            for start in range(0, len(body), 1024):
                self.wfile.write(body[start : start + 1024])
                self.wfile.flush()
                time.sleep(0.05)
            return
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    folder, certificate, key, _, ready_fd = sys.argv[1:6]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with os.fdopen(int(ready_fd), "w") as ready:
        ready.write("%d\n" % server.server_address[1])
    server.serve_forever()


main()
