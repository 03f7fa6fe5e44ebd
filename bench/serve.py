#!/usr/bin/env python3
"""Serves a folder on loopback and writes one line per request to a log: the wall-clock time in
nanoseconds when the request arrived, then its path. The benchmarks read the page's onload and its
reports from it."""
import functools
import http.server
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        arrived = time.time_ns()
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(f"{arrived} {self.path}\n")
        super().do_GET()

    def log_message(self, format, *args):
        pass


def main():
    port, folder, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
    server.log_path = log_path
    server.serve_forever()


if __name__ == "__main__":
    main()
