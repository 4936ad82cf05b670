#!/usr/bin/env python3
"""Serves the sample release's server document root on 127.0.0.1.

Usage: serve_release.py HTDOCS PORT

The standard library's file server with what the installer needs of a download
server: an address with a trailing slash and a query ("catalogue/?build=...") names
the file without the slash, single byte ranges ("bytes=N-") are answered with 206
so that downloads resume, and POSTs (statistics reports) are accepted and logged.
"""
import http.server
import os
import sys
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        local = super().translate_path(path)
        if path.split("?", 1)[0].endswith("/") and os.path.isfile(local.rstrip("/")):
            return local.rstrip("/")
        return local

    def send_head(self):
        local = self.translate_path(self.path)
        wanted = self.headers.get("Range", "")
        if not os.path.isfile(local) or not wanted.startswith("bytes="):
            return super().send_head()
        start_text, _, end_text = wanted[len("bytes="):].partition("-")
        size = os.path.getsize(local)
        try:
            start = int(start_text)
        except ValueError:
            return super().send_head()
        if start >= size:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        f = open(local, "rb")
        f.seek(start)
        self.send_response(206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        return f

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        self.rfile.read(length)
        body = b"report_success_ok"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[2])
    htdocs, port = sys.argv[1], int(sys.argv[2])
    handler = lambda *args, **kwargs: Handler(*args, directory=htdocs, **kwargs)
    http.server.ThreadingHTTPServer(("127.0.0.1", port), handler).serve_forever()


if __name__ == "__main__":
    main()
