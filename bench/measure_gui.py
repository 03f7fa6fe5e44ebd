#!/usr/bin/env python3
"""Start-up, memory and round trips of the program beside a bare WebKitGTK window and chromium --app,
all loading the same page from a loopback server, in interleaved runs under the current display.
Writes every sample as JSON to standard output.

  start to loaded : process start to the page, loaded and on screen, telling the server
  memory          : resident memory of the process, and of it with every process below it, one
                    second after that
  round trip      : median and p99 of page-to-native-to-page calls, as the page timed them in
                    batches (bench/page/bench.js)
  rows            : medians of the page's other timings: round trips with long names, emits to
                    many listeners of the page until all have run
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

PAGE_PATH = "/?version=0.3.1?version="


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    found = []
    try:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="utf-8") as children:
            for child in children.read().split():
                found.append(int(child))
                found.extend(descendants(int(child)))
    except OSError:
        pass
    return found


def stop_tree(process):
    """Ends the process, everything below it, and whatever of its session left it (each program runs
    in a session of its own)."""
    for p in [process.pid] + descendants(process.pid):
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


class Server:
    def __init__(self, port, folder, log_path):
        self.log_path = log_path
        open(log_path, "w").close()
        here = os.path.dirname(os.path.abspath(__file__))
        self.process = subprocess.Popen([sys.executable, os.path.join(here, "serve.py"), str(port), folder, log_path])
        if not self.wait_for(lambda: self.port_open(port), 10) or self.process.poll() is not None:
            sys.exit(f"measure_gui: cannot serve on port {port}")

    @staticmethod
    def port_open(port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    @staticmethod
    def wait_for(holds, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = holds()
            if value:
                return value
            time.sleep(0.002)
        return None

    def mark(self):
        with open(self.log_path, encoding="utf-8") as log:
            return len(log.readlines())

    def requests_since(self, mark):
        with open(self.log_path, encoding="utf-8") as log:
            for line in log.readlines()[mark:]:
                if line.endswith("\n"):  # not one being written
                    arrived, path = line.rstrip("\n").split(" ", 1)
                    yield int(arrived), path

    def first(self, mark, prefix):
        for arrived, path in self.requests_since(mark):
            if path.startswith(prefix):
                return arrived, path
        return None

    def stop(self):
        self.process.kill()
        self.process.wait()


def one_run(name, argv, env, server, with_roundtrip):
    mark = server.mark()
    started = time.time_ns()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        loaded = Server.wait_for(lambda: server.first(mark, "/loaded") or server.first(mark, "/report?"), 60)
        if not loaded or not loaded[1].startswith("/loaded"):
            return {"program": name, "error": loaded[1] if loaded else "the page never loaded"}
        time.sleep(1)
        sample = {
            "program": name,
            "start_to_loaded_ms": (loaded[0] - started) / 1e6,
            "rss_mib": rss_kib(process.pid) / 1024,
            "tree_rss_mib": sum(rss_kib(p) for p in [process.pid] + descendants(process.pid)) / 1024,
        }
        if with_roundtrip:
            report = Server.wait_for(lambda: server.first(mark, "/report?"), 300)
            entry = json.loads(urllib.parse.unquote(report[1][len("/report?"):])) if report else {}
            if "roundtrip" not in entry:
                return {"program": name, "error": entry.get("error", "no round trips reported")}
            sample.update(entry["roundtrip"])
            sample["rows"] = entry.get("rows", {})
        return sample
    finally:
        stop_tree(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--selvarin", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--chromium")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()

    url = f"http://127.0.0.1:{args.port}{PAGE_PATH}"
    server = Server(args.port, args.page, os.path.join(args.scratch, "server.log"))
    samples = []
    try:
        for run in range(args.runs):
            fresh = tempfile.mkdtemp(dir=args.scratch)
            env = dict(os.environ, XDG_DATA_HOME=fresh + "/data", XDG_RUNTIME_DIR=fresh, XDG_CACHE_HOME=fresh + "/cache")
            os.chmod(fresh, 0o700)
            programs = [("selvarin", [args.selvarin], True), ("bare", [args.bare, url], True)]
            if args.chromium:
                programs.append(("chromium", [args.chromium, f"--app={url}", "--no-sandbox", "--no-first-run",
                                              "--disable-background-networking", "--disable-component-update",
                                              "--disable-sync", f"--user-data-dir={fresh}/chromium"], False))
            # Interleaved, each run in another order, so that a slow moment of the machine or a warm
            # cache falls on all of them alike.
            shift = run % len(programs)
            for name, argv, with_roundtrip in programs[shift:] + programs[:shift]:
                sample = one_run(name, argv, env, server, with_roundtrip)
                sample["run"] = run + 1
                samples.append(sample)
                print(f"run {run + 1} {name}: {json.dumps(sample)}", file=sys.stderr, flush=True)
    finally:
        server.stop()
    json.dump(samples, sys.stdout)


if __name__ == "__main__":
    main()
