#!/usr/bin/env python3
"""The real window over a long run: the simulated agent in its fast mode (a steady stream of task lines),
started from the page through WebKitWebDriver (automation build), and each process's PSS once a minute.

Run inside a display session (bash scripts/desktop-session.sh python3 backend/bench/window_soak.py), or
through scripts/soak.sh, which builds first. Prints one line per sample (the app process alone, its web
process, its network process, and the log rows in the page's DOM; beside each PSS the process's private
memory, which other programs mapping the same libraries do not move), then the growth of each from the
fifth minute to the last; --json prints the samples and the growth as one JSON object on the last line.

--collections turns on JavaScriptCore's own collection log in the web process (JSC_logGC) and adds to each
sample the JavaScript heap after the latest collection and how many full collections have run: it tells
garbage the collector has not reached yet from objects the page keeps.
"""
import argparse
import json
import os
import re
import shutil
import sys
import tempfile
import time

from process_memory import descendants, private_kib, pss_kib
from window_flood import START, WebDriver, require_window_session

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROLES = ("app", "web", "network")
# JavaScriptCore's collection log: "[GC<0x…>: START M 50924kb => EdenCollection, …" when a collection
# starts, "[GC<0x…>: … => 16818kb, p=3.077000ms (max …), cycle 5.084000ms END]" when it ends. The app's
# own heap logs to the same stream, and a record can be broken over two lines by another process's
# output; a line without the heap's name continues the collection started last.
COLLECTION_HEAP = re.compile(r"^\[GC<(0x[0-9a-f]+)>:")
COLLECTION_START = re.compile(r"START \w \d+kb => (\w+?)Collection")
COLLECTION_END = re.compile(r"=> (\d+)kb, p=")


def role_of(pid, app):
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None
    if exe == app:
        return "app"
    name = os.path.basename(exe)
    if name == "WebKitWebProcess":
        return "web"
    if name == "WebKitNetworkProcess":
        return "network"
    return None


def sample(driver_pid, app):
    """Each role's PSS and private memory in MiB: the app under the driver and its WebKit helpers (the agent
    left out)."""
    tree = descendants([driver_pid])
    by_role = {role: [] for role in ROLES}
    for pid in tree:
        role = role_of(pid, app)
        if role is not None:
            by_role[role].append(pid)
    figures = {role: pss_kib(pids) / 1024 for role, pids in by_role.items()}
    figures.update({f"{role}_private": private_kib(pids) / 1024 for role, pids in by_role.items()})
    return figures


def collections(log_path):
    """The page's heap (the one collected most often) after its latest collection in MiB, and how many full
    collections it has had, from JavaScriptCore's log so far."""
    try:
        with open(log_path, errors="replace") as log:
            text = log.read()
    except OSError:
        return None, 0
    after, fulls, starts = {}, {}, {}
    started = None  # the heap whose collection started last
    for line in text.splitlines():
        named = COLLECTION_HEAP.match(line)
        heap = named.group(1) if named else started
        start = COLLECTION_START.search(line)
        if named and start:
            started = heap
            starts[heap] = starts.get(heap, 0) + 1
            if start.group(1) == "Full":
                fulls[heap] = fulls.get(heap, 0) + 1
        end = COLLECTION_END.search(line)
        if end and heap is not None:
            after[heap] = int(end.group(1))
    if not starts:
        return None, 0
    page = max(starts, key=starts.get)
    return (after[page] / 1024 if page in after else None), fulls.get(page, 0)


def growth(samples, role, from_minute):
    later = [s for s in samples if s["minute"] >= from_minute]
    if len(later) < 2 or later[0][role] == 0:
        return None
    return (later[-1][role] - later[0][role]) / later[0][role] * 100


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "bin", "orvane"))
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "sim", "kestrune-sim"))
    parser.add_argument("--minutes", type=int, default=60)
    parser.add_argument("--interval", type=float, default=60, help="seconds between samples")
    parser.add_argument("--json", action="store_true", help="print the samples and growth as JSON on the last line")
    parser.add_argument("--collections", action="store_true",
                        help="log the web process's JavaScript collections and sample its heap")
    opts = parser.parse_args()
    require_window_session()

    work = tempfile.mkdtemp(prefix="orvane-soak-")
    try:
        for d in ("run", "data", "cache", "config"):
            os.makedirs(os.path.join(work, d), mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   ORVANE_DEV_AGENT=opts.sim, KESTRUNE_SIM_FAST="1")
        if opts.collections:
            env["JSC_logGC"] = "1"
        wd = WebDriver(opts.app, env, work)
        try:
            wd.wait(f"window.__ORVANE_IPC__ && {START}", "the panel", 60)
            wd.type("#provider-api-key", "qtp-soak-key")
            wd.wait(f"!{START}.disabled", "start to be enabled by the key")
            wd.click(".toolbar-actions > button")
            began = time.monotonic()
            samples = []
            for minute in range(1, opts.minutes + 1):
                time.sleep(max(0.0, began + minute * opts.interval - time.monotonic()))
                s = {"minute": minute, **sample(wd.driver.pid, opts.app)}
                try:
                    s["rows"] = wd.script("return document.querySelectorAll('.log-line').length")
                except OSError:
                    s["rows"] = None
                if opts.collections:
                    s["js_heap"], s["full_collections"] = collections(os.path.join(work, "driver.err"))
                samples.append(s)
                heap = "" if s.get("js_heap") is None else \
                    f", JavaScript heap {s['js_heap']:5.1f} MiB after {s['full_collections']} full collections"
                print(f"minute {minute:3}: " + ", ".join(
                    f"{role} {s[role]:6.1f} MiB (private {s[role + '_private']:6.1f})" for role in ROLES)
                    + f", log rows in the DOM {s['rows']}{heap}", flush=True)
        finally:
            wd.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    from_minute = min(5, opts.minutes)
    keys = [key for role in ROLES for key in (role, role + "_private")]
    result = {"samples": samples, "growth_percent": {key: growth(samples, key, from_minute) for key in keys}}
    for key in keys:
        g = result["growth_percent"][key]
        name = key.replace("_private", " (private)") + (" (PSS)" if "_" not in key else "")
        print(f"{name}: {'—' if g is None else f'{g:+.1f} %'} from minute {from_minute} to minute {opts.minutes}")
    if opts.json:
        print(json.dumps(result))


if __name__ == "__main__":
    main()
