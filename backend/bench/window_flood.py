#!/usr/bin/env python3
"""The real window under an agent's output flood, driven through WebKitWebDriver (automation build).

Run inside a display session (bash scripts/desktop-session.sh python3 backend/bench/window_flood.py).
The agent is the simulator behind a small script: on "start" it first writes the flood (N lines of B bytes,
as fast as the pipe takes them), then runs on as a normal agent, so the stop button stays live. Per run:
  1. Start clicked; until the last flood line is on screen: the page's longest main-thread gap (a 10 ms
     interval heartbeat and a requestAnimationFrame heartbeat; a gap is the time between two beats), the
     time from the click to the last line on screen, and the peak summed PSS of the app and its web
     processes (the agent excluded), sampled every 100 ms.
  2. Stopped, started again, and 停止 clicked 1 s into the second flood: the time from the click until the
     page shows the stop (button "停止中" or "启动").
With --verbose it also lists the page's gaps over 50 ms, each with the time the web process's main thread spent
on a core and waiting for one during it (from /proc/<pid>/schedstat, sampled every 5 ms): a gap the page
filled itself, or one where the flood's other processes held both cores.
Prints one line per run and the medians; --json prints the medians as one JSON object on the last line.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from process_memory import children_by_parent, descendants, pss_kib, web_process

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
START = "document.querySelectorAll('.toolbar-actions > button')[0]"
STOP = "document.querySelectorAll('.toolbar-actions > button')[1]"

# In-page probe: heartbeats, the moment the last flood line is on screen, the moment a stop shows.
PROBE = r"""
const marker = arguments[0];
const p = { maxTick: 0, maxFrame: 0, floodEnded: false, lastShown: null, stopShown: null, skipped: false,
            watching: false, stopArmed: false, events: 0, gaps: [] };
window.__floodProbe = p;
const now = () => performance.timeOrigin + performance.now();
const log = document.querySelector('.log-stream');
// Every event the page gets, in order: the flood has been delivered once its last line or the agent's first
// state report after it (state reports are never skipped) has come.
window.__ORVANE_IPC__.listen('provider-process-event', (e) => {
  if (!p.watching || p.floodEnded) return;
  p.events++;
  const payload = e.payload || {};
  if (payload.type === 'runtimeState' || (payload.type === 'log' && String(payload.line).includes(marker)))
    p.floodEnded = true;
  if (!p.inDelivery) {
    p.inDelivery = true;
    const began = performance.now();
    queueMicrotask(() => { p.inDelivery = false; p.phase('delivery', performance.now() - began); });
  }
});
// Where the main thread goes: event deliveries (the bridge's handlers), the page's frame callbacks (its
// render), and what the engine does after them before a task can run (style, layout, paint).
p.phases = {};
p.phase = (name, ms) => {
  if (!p.watching) return;
  const f = p.phases[name] || (p.phases[name] = { count: 0, totalMs: 0, maxMs: 0 });
  f.count++; f.totalMs += ms; f.maxMs = Math.max(f.maxMs, ms);
};
const nativeFrame = window.requestAnimationFrame.bind(window);
const afterFrame = new MessageChannel();
let frameEnded = 0;
afterFrame.port1.onmessage = () => p.phase('rendering', performance.now() - frameEnded);
window.requestAnimationFrame = (callback) => nativeFrame((t) => {
  const began = performance.now();
  try { callback(t); } finally {
    frameEnded = performance.now();
    p.phase('frame callbacks', frameEnded - began);
    afterFrame.port2.postMessage(0);
  }
});
let lastTick = performance.now(), lastFrame = performance.now();
setInterval(() => {
  const t = performance.now();
  if (p.watching) p.maxTick = Math.max(p.maxTick, t - lastTick);
  if (p.watching && t - lastTick > 50 && p.gaps.length < 40) p.gaps.push([Math.round(now()), Math.round(t - lastTick), p.events]);
  lastTick = t;
  if (!p.watching || p.lastShown !== null) return;
  const text = log.textContent;
  if (text.includes('输出过快期间省略了')) p.skipped = true;
  if (p.floodEnded && (text.includes(marker) || p.skipped)) p.lastShown = now();
}, 10);
const frame = () => {
  const t = performance.now();
  if (p.watching) p.maxFrame = Math.max(p.maxFrame, t - lastFrame);
  lastFrame = t;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
new MutationObserver(() => {
  const text = %s.textContent;
  if (p.stopShown === null && p.stopArmed && (text === '停止中' || text === '启动')) p.stopShown = now();
}).observe(document.querySelector('.toolbar-actions'), { subtree: true, childList: true, characterData: true });
""" % START


def require_window_session():
    """Exits with the skip code (77) unless a display and WebKitWebDriver are there."""
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("no display: run inside scripts/desktop-session.sh", file=sys.stderr)
        sys.exit(77)
    if not os.path.exists("/usr/bin/WebKitWebDriver"):
        print("WebKitWebDriver is not installed", file=sys.stderr)
        sys.exit(77)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    def __init__(self, app, env, work):
        self.port = free_port()
        self.driver = subprocess.Popen(["/usr/bin/WebKitWebDriver", f"--port={self.port}"], env=env,
                                       stdout=open(os.path.join(work, "driver.out"), "wb"),
                                       stderr=open(os.path.join(work, "driver.err"), "wb"), start_new_session=True)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 20
        while True:
            try:
                self.request("GET", "/status", timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": app, "args": ["--automation"]},
            "timeouts": {"script": 120000}}}}
        self.session = "/session/" + self.request("POST", "/session", caps, timeout=60)["sessionId"]

    def request(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else (b"{}" if method == "POST" else None)
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return json.loads(answer.read() or b"{}").get("value")

    def command(self, method, path, body=None):
        return self.request(method, self.session + path, body)

    def script(self, body, *args):
        return self.command("POST", "/execute/sync", {"script": body, "args": list(args)})

    def find(self, css):
        element = self.command("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(element.values()))

    def click(self, css):
        self.command("POST", f"/element/{self.find(css)}/click")

    def type(self, css, text):
        self.command("POST", f"/element/{self.find(css)}/value", {"text": text})

    def wait(self, condition, what, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.script(f"try {{ return !!({condition}); }} catch (e) {{ return false; }}"):
                    return
            except OSError:
                pass
            time.sleep(0.1)
        raise RuntimeError(f"timed out waiting for {what}")

    def close(self):
        try:
            self.request("DELETE", self.session, timeout=20)
        except OSError:
            pass
        try:
            os.killpg(self.driver.pid, 9)
        except ProcessLookupError:
            pass
        self.driver.wait()


def app_pss_kib(driver_pid, app, agent_names):
    """Summed PSS of the app under the driver and all its descendants but the agent's process tree."""
    def exe(pid):
        try:
            return os.readlink(f"/proc/{pid}/exe")
        except OSError:
            return None

    def is_agent(pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
        except OSError:
            return True
        return any(name in cmdline for name in agent_names)

    roots = [p for p in children_by_parent().get(driver_pid, []) if exe(p) == app]
    return pss_kib(descendants(roots, skip=is_agent))


class MainThreadClock:
    """Samples the web process's main thread from /proc (schedstat: time on a core, time runnable but waiting
    for one) every 5 ms, so a gap of the page can be told apart: its own work, or a core it did not get."""

    def __init__(self, pid):
        self.path = f"/proc/{pid}/schedstat"
        self.samples = []
        self.running = True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while self.running:
            try:
                with open(self.path) as f:
                    on_core, waiting, _ = (int(x) for x in f.read().split())
                self.samples.append((time.time() * 1000, on_core / 1e6, waiting / 1e6))
            except (OSError, ValueError):
                return
            time.sleep(0.005)

    def stop(self):
        self.running = False
        self.thread.join()

    def split(self, end_ms, length_ms):
        """(ms on a core, ms waiting for one) of the main thread in the window ending at end_ms."""
        inside = [s for s in self.samples if end_ms - length_ms - 5 <= s[0] <= end_ms + 5]
        if len(inside) < 2:
            return None
        return round(inside[-1][1] - inside[0][1]), round(inside[-1][2] - inside[0][2])


def write_agent(work, sim, lines, line_bytes):
    agent = os.path.join(work, "flood-agent")
    with open(agent, "w") as f:
        f.write("#!/bin/sh\n"
                "# Floods on start, then runs on as the simulated agent.\n"
                'if [ "$1" = start ]; then\n'
                f'  KESTRUNE_SIM_FLOOD_LINES={lines} KESTRUNE_SIM_FLOOD_BYTES={line_bytes} "{sim}" "$@"\n'
                "fi\n"
                f'exec "{sim}" "$@"\n')
    os.chmod(agent, 0o755)
    return agent


def one_run(opts):
    work = tempfile.mkdtemp(prefix="orvane-flood-")
    try:
        for d in ("run", "data", "cache", "config"):
            os.makedirs(os.path.join(work, d), mode=0o700)
        agent = write_agent(work, opts.sim, opts.lines, opts.line_bytes)
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   ORVANE_DEV_AGENT=agent)
        wd = WebDriver(opts.app, env, work)
        try:
            return measure(wd, opts, [os.path.basename(agent).encode(), os.path.basename(opts.sim).encode()])
        finally:
            wd.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(wd, opts, agent_names):
    wd.wait(f"window.__ORVANE_IPC__ && {START}", "the panel", 60)
    wd.type("#provider-api-key", "qtp-flood-bench-key")
    wd.wait(f"!{START}.disabled", "start to be enabled by the key")
    marker = "seq=%09d" % (opts.lines - 1)
    wd.script(PROBE, marker)
    baseline = app_pss_kib(wd.driver.pid, opts.app, agent_names)

    web = web_process(wd.driver.pid, opts.app) if opts.verbose else None
    clock = MainThreadClock(web) if web else None
    wd.script("window.__floodProbe.watching = true")
    clicked = time.time() * 1000
    wd.click(".toolbar-actions > button")
    peak, probe = 0, None
    deadline = time.monotonic() + opts.timeout
    while time.monotonic() < deadline:
        peak = max(peak, app_pss_kib(wd.driver.pid, opts.app, agent_names))
        try:
            probe = wd.request("POST", wd.session + "/execute/sync",
                               {"script": "return window.__floodProbe", "args": []}, timeout=1)
            if probe and probe["lastShown"] is not None:
                break
        except OSError:
            pass  # the page is busy: sample memory again
        time.sleep(0.1)
    else:
        raise RuntimeError("the last flood line never reached the screen: " + json.dumps(probe))
    wd.script("window.__floodProbe.watching = false")
    if clock:
        clock.stop()
    result = {
        "last_line_ms": probe["lastShown"] - clicked,
        "longest_gap_ms": probe["maxTick"],
        "longest_frame_ms": probe["maxFrame"],
        "peak_pss_mib": peak / 1024,
        "idle_pss_mib": baseline / 1024,
        "skipped": probe["skipped"],
    }
    if opts.verbose:
        print("gaps over 50 ms (ms after the click, gap, events seen, main thread ms on a core / waiting for one):",
              [(round(t - clicked), g, n, clock.split(t, g) if clock else None) for t, g, n in probe["gaps"]],
              flush=True)
        print("main thread by phase (count, total ms, longest ms):",
              {k: (v["count"], round(v["totalMs"]), round(v["maxMs"])) for k, v in probe["phases"].items()},
              flush=True)

    # Second flood: 停止 pressed while it pours in.
    wd.wait(f"!{STOP}.disabled", "the stop button")
    wd.click(".toolbar-actions > button:nth-of-type(2)")
    wd.wait(f"{START}.textContent === '启动' && !{START}.disabled", "the stop")
    wd.click(".toolbar-actions > button")
    wd.wait(f"!{STOP}.disabled", "the second start")
    time.sleep(1.0)
    wd.script("window.__floodProbe.stopArmed = true")
    stop_clicked = time.time() * 1000
    wd.click(".toolbar-actions > button:nth-of-type(2)")
    wd.wait("window.__floodProbe.stopShown !== null", "the stop to show")
    result["stop_ms"] = wd.script("return window.__floodProbe.stopShown") - stop_clicked
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "bin", "orvane"))
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "sim", "kestrune-sim"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--line-bytes", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=300, help="seconds to wait for the last line")
    parser.add_argument("--verbose", action="store_true", help="list the page's gaps over 50 ms and where the main thread went")
    parser.add_argument("--json", action="store_true", help="print the medians as JSON on the last line")
    opts = parser.parse_args()
    require_window_session()

    results = []
    for i in range(opts.runs):
        r = one_run(opts)
        results.append(r)
        print(f"run {i + 1}: last line {r['last_line_ms']:.0f} ms, longest gap {r['longest_gap_ms']:.0f} ms "
              f"(frames {r['longest_frame_ms']:.0f} ms), stop shown {r['stop_ms']:.0f} ms, "
              f"PSS {r['idle_pss_mib']:.0f} → peak {r['peak_pss_mib']:.0f} MiB"
              f"{', some lines skipped' if r['skipped'] else ''}", flush=True)
    med = {k: statistics.median(r[k] for r in results) for k in results[0] if k != "skipped"}
    print(f"window flood, {opts.lines} lines of {opts.line_bytes} bytes, medians of {opts.runs}: "
          f"last line {med['last_line_ms']:.0f} ms, longest gap {med['longest_gap_ms']:.0f} ms, "
          f"stop shown {med['stop_ms']:.0f} ms, peak PSS {med['peak_pss_mib']:.0f} MiB")
    if opts.json:
        print(json.dumps(med))


if __name__ == "__main__":
    main()
