#!/usr/bin/env python3
"""Start time and memory of the app's window against the engine's floor and Debian's Chromium in app mode.

Run inside a display session (bash scripts/desktop-session.sh python3 backend/bench/window_vs_chromium.py).
The floor is a bare GTK 3 + WebKitGTK 4.1 window with the app's rendering settings (bare_window.c, built
here with the system's compiler), loading the same page from the loopback server.
For each of N interleaved cold starts (fresh data, cache and profile directories every time):
  - start: process start to the page's load event. The app (an automation build) and the bare window print
    "page loaded" when WebKit reports the load finished; Chromium's copy of the page posts to the loopback server from its
    load handler.
  - memory: summed PSS of the process and all its descendants (web, network, GPU, zygote processes) after
    the page has been idle for a few seconds.
Prints the medians, the app's ratios to the bare window and to Chromium; --json prints them as one JSON
object on the last line.
"""
import argparse
import json
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from process_memory import descendants, pss_kib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def page_dir():
    dist = os.path.join(ROOT, "dist")
    if os.path.exists(os.path.join(dist, "index.html")):
        return dist
    return os.path.join(ROOT, "backend", "src", "shell", "placeholder")


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


class PageServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, directory):
        self.directory = directory
        self.loaded = threading.Event()
        super().__init__(("127.0.0.1", 0), PageHandler)


class PageHandler(http.server.SimpleHTTPRequestHandler):
    REPORTER = b"<script>addEventListener('load',()=>fetch('/__loaded',{method:'POST',keepalive:true}))</script>"

    def __init__(self, request, client_address, server):
        super().__init__(request, client_address, server, directory=server.directory)

    def log_message(self, *args):
        pass

    def do_POST(self):
        if self.path == "/__loaded":
            self.server.loaded.set()
        self.send_response(204)
        self.end_headers()

    def do_GET(self):
        if self.path in ("/", "/index.html"):
            with open(os.path.join(self.server.directory, "index.html"), "rb") as f:
                body = f.read().replace(b"</head>", self.REPORTER + b"</head>", 1)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def guess_type(self, path):
        return "text/javascript" if str(path).endswith(".js") else super().guess_type(path)


def build_bare_window(folder):
    """Compiles bare_window.c against the system's GTK 3 and WebKitGTK 4.1; answers the program's path."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_window.c")
    program = os.path.join(folder, "bare-window")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", program, source, *flags], check=True)
    return program


def run_webkit(command, idle, prefix):
    """Starts a WebKitGTK program that prints "page loaded"; answers (start seconds, summed PSS KiB)."""
    work = tempfile.mkdtemp(prefix=prefix)
    run = os.path.join(work, "run")
    os.makedirs(run, mode=0o700)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_RUNTIME_DIR=run)
    # As a user runs it: the app picks its rendering path itself.
    env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
    t0 = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                            start_new_session=True)
    try:
        line = proc.stdout.readline()
        if b"page loaded" not in line:
            raise RuntimeError(f"{command[0]} did not report its page load")
        start = time.monotonic() - t0
        time.sleep(idle)
        return start, pss_kib(descendants([proc.pid]))
    finally:
        stop(proc)
        shutil.rmtree(work, ignore_errors=True)


def run_chromium(server, idle):
    work = tempfile.mkdtemp(prefix="cb-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"))
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    server.loaded.clear()
    args = ["/usr/bin/chromium", f"--app={url}", f"--user-data-dir={work}/profile", "--no-sandbox",
            "--no-first-run", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--password-store=basic", "--window-size=1240,960"]
    t0 = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                            start_new_session=True)
    try:
        if not server.loaded.wait(60):
            raise RuntimeError("Chromium did not report its page load")
        start = time.monotonic() - t0
        time.sleep(idle)
        return start, pss_kib(descendants([proc.pid]))
    finally:
        stop(proc)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "bin", "orvane"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=4.0, help="seconds of idle page before measuring memory")
    parser.add_argument("--json", action="store_true", help="print the medians as JSON on the last line")
    opts = parser.parse_args()
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("no display: run inside scripts/desktop-session.sh")

    server = PageServer(page_dir())
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    build_dir = tempfile.mkdtemp(prefix="bw-")
    try:
        bare = build_bare_window(build_dir)
        results = {"app": [], "bare": [], "chromium": []}
        for i in range(opts.runs):
            results["app"].append(run_webkit([opts.app, "--report-load"], opts.idle, "ob-"))
            results["bare"].append(run_webkit([bare, url], opts.idle, "bb-"))
            results["chromium"].append(run_chromium(server, opts.idle))
            print(f"run {i + 1}: " + " | ".join(f"{k} {v[-1][0] * 1000:.0f} ms {v[-1][1] / 1024:.0f} MiB"
                                                for k, v in results.items()), flush=True)
    finally:
        server.shutdown()
        shutil.rmtree(build_dir, ignore_errors=True)

    med = {k: (statistics.median(s for s, _ in v), statistics.median(m for _, m in v)) for k, v in results.items()}
    print(f"page: {page_dir()}")
    print(f"{'':10}{'start → load (median)':>24}{'PSS idle (median)':>20}")
    for k in ("app", "bare", "chromium"):
        print(f"{k:10}{med[k][0] * 1000:>21.0f} ms{med[k][1] / 1024:>16.0f} MiB")
    print(f"app against the bare window: start {med['app'][0] / med['bare'][0]:.2f}x, "
          f"memory {(med['app'][1] - med['bare'][1]) / 1024:+.0f} MiB")
    print(f"ratio app/chromium: start {med['app'][0] / med['chromium'][0]:.2f}x, "
          f"memory {med['app'][1] / med['chromium'][1]:.2f}x")
    if opts.json:
        print(json.dumps({f"{k}_{figure}": value for k, (start, pss) in med.items()
                          for figure, value in (("start_ms", start * 1000), ("pss_mib", pss / 1024))}))


if __name__ == "__main__":
    main()
