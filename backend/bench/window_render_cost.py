#!/usr/bin/env python3
"""What one render of new log lines costs the real window's page, in main-thread CPU of the web process.

Run inside a display session (bash scripts/desktop-session.sh python3 backend/bench/window_render_cost.py).
The app starts once per run (the simulated agent as its agent) and loads the page afresh for each case; the
page's event sink is fed synthetic "log" events, N per delivery, one delivery every 20 ms (the page draws at
most every 50 ms, so each render takes what arrived since the last), for 5 s. Four cases per run:
  filling  - 1 line per delivery into an empty log (a quiet agent's first minutes);
  full     - 1 line per delivery into a log already holding its 500 lines (a quiet agent left running);
  burst    - 1000 lines per delivery (a flood: every render replaces all 500 rows);
  running  - the same burst while a node runs (the simulated agent, started with a click): the configuration
             is folded to its summary line and the log takes the window's free height, as in a real flood.
Per case: the web process main thread's CPU time (from /proc, so a busy machine does not inflate it) divided
by the renders counted with a requestAnimationFrame heartbeat, and the longest gap of a 10 ms heartbeat.
Prints one line per case and run and the medians; --json prints the medians as one JSON object last.
"""
import argparse
import json
import os
import shutil
import statistics
import tempfile
import time

from process_memory import web_process
from window_flood import START, STOP, WebDriver, require_window_session

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SINK = "__ORVANE_IPC_EVENTS__"

# In-page feeder and heartbeats. A render of queued events happens in a frame callback, so the frames
# counted while lines arrive are the renders (an idle page also runs frames, but they cost next to nothing).
FEEDER = r"""
const [perDelivery, prefill] = arguments;
const sink = window.%s;
let seq = 0;
const batch = (count) => JSON.stringify(Array.from({ length: count }, () => {
  const n = seq++;
  return { event: 'provider-process-event', payload: { type: 'log', stream: 'stdout',
    line: `2026-01-01T00:00:00Z INFO relay.frame.received {"lease":"l-${n %% 97}","seq":${n},"bytes":${(n * 37) %% 4096}}` } };
}));
if (prefill > 0) sink(batch(prefill));
const p = window.__renderCost = { running: false, deliveries: 0, frames: 0, maxGap: 0 };
let lastTick = performance.now();
setInterval(() => {
  const t = performance.now();
  if (p.running) p.maxGap = Math.max(p.maxGap, t - lastTick);
  lastTick = t;
}, 10);
const frame = () => { if (p.running) p.frames++; requestAnimationFrame(frame); };
requestAnimationFrame(frame);
const deliver = () => {
  if (!p.running) return;
  sink(batch(perDelivery));
  p.deliveries++;
  setTimeout(deliver, 20);
};
p.start = () => { p.running = true; lastTick = performance.now(); deliver(); };
""" % SINK

CASES = (("filling", 1, 0, False), ("full", 1, 500, False), ("burst", 1000, 0, False), ("running", 1000, 0, True))


def main_thread_cpu_ms(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def measure_case(wd, opts, per_delivery, prefill, running):
    wd.wait(f"window.{SINK} && {START}", "the panel", 60)
    if running:
        wd.type("#provider-api-key", "qtp-render-bench-key")
        wd.wait(f"!{START}.disabled", "start to be enabled by the key")
        wd.click(".toolbar-actions > button")
        wd.wait(f"!{STOP}.disabled", "the node to run")
    wd.script(FEEDER, per_delivery, prefill)
    time.sleep(1.0)  # the prefill drawn, the page settled
    pid = web_process(wd.driver.pid, opts.app)
    if pid is None:
        raise RuntimeError("no web process found under the app")
    before = main_thread_cpu_ms(pid)
    wd.script("window.__renderCost.start()")
    time.sleep(opts.seconds)
    probe = wd.script("window.__renderCost.running = false; return window.__renderCost")
    cpu = main_thread_cpu_ms(pid) - before
    return {"cpu_per_render_ms": cpu / max(probe["frames"], 1), "renders": probe["frames"],
            "deliveries": probe["deliveries"], "longest_gap_ms": probe["maxGap"]}


def one_run(opts):
    """Every case in one window, the page loaded afresh before each (an empty log, no feeder); the running
    case last, since the node it starts stays up."""
    work = tempfile.mkdtemp(prefix="orvane-render-")
    try:
        for d in ("run", "data", "cache", "config"):
            os.makedirs(os.path.join(work, d), mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   ORVANE_DEV_AGENT=opts.sim)
        wd = WebDriver(opts.app, env, work)
        try:
            results = {}
            for i, (name, per_delivery, prefill, running) in enumerate(CASES):
                if i > 0:
                    wd.command("POST", "/refresh")
                results[name] = measure_case(wd, opts, per_delivery, prefill, running)
            return results
        finally:
            wd.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "bin", "orvane"))
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "sim", "kestrune-sim"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--json", action="store_true", help="print the medians as JSON on the last line")
    opts = parser.parse_args()
    require_window_session()

    results = {name: [] for name, _, _, _ in CASES}
    for i in range(opts.runs):
        run = one_run(opts)
        for name, per_delivery, _, _ in CASES:
            r = run[name]
            results[name].append(r)
            print(f"run {i + 1}, {name}: {r['cpu_per_render_ms']:.1f} ms main-thread CPU per render "
                  f"({r['renders']} renders, {r['deliveries']} deliveries of {per_delivery}), "
                  f"longest gap {r['longest_gap_ms']:.0f} ms", flush=True)
    medians = {name: {k: statistics.median(r[k] for r in rs) for k in rs[0]} for name, rs in results.items()}
    print("window render cost, medians of %d: " % opts.runs + ", ".join(
        f"{name} {m['cpu_per_render_ms']:.1f} ms per render" for name, m in medians.items()))
    if opts.json:
        print(json.dumps(medians))


if __name__ == "__main__":
    main()
