#!/usr/bin/env python3
"""Reads what scripts/bench.sh collected in one folder and prints one table: each figure's median, the
reference measured in the same run with the ratio to it, and the aim."""
import json
import os
import re
import statistics
import sys


def last_json(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        lines = [line for line in f.read().splitlines() if line.startswith("{")]
    return json.loads(lines[-1]) if lines else None


def backend_rows(folder):
    path = os.path.join(folder, "backend.json")
    if not os.path.exists(path):
        return [], None
    with open(path) as f:
        report = json.load(f)
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
    rows = []

    def time_of(b, key="real_time"):
        value = b[key]
        return f"{value:,.0f} {b['time_unit']}" if value >= 100 else f"{value:.3g} {b['time_unit']}"

    flood = medians.get("BM_FloodThroughProviderStart/iterations:5/manual_time")
    cat = medians.get("BM_FloodIntoCat/iterations:5/manual_time")
    if flood and cat:
        rows.append(("backend: 1,000,000 lines of 100 B through provider_start, counting consumer", time_of(flood),
                     "the same bytes into `cat` " + time_of(cat), f"{flood['real_time'] / cat['real_time']:.1f}×",
                     "3×"))
    for name, b in medians.items():
        if "Flood" in name:
            continue
        rows.append((f"backend: {name.split('/')[0]}", time_of(b, "cpu_time") + " CPU", "—", "—", "—"))
    return rows, (cat["real_time"] if cat else None)


def page_rows(folder):
    path = os.path.join(folder, "page.txt")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        text = f.read()
    runs = re.findall(r"1000 events/task: wall ([\d,]+) events/s .*?longest task ([\d.]+) ms, event-loop gap "
                      r"([\d.]+) ms", text)
    if not runs:
        return []
    rate = statistics.median(int(r[0].replace(",", "")) for r in runs)
    task = statistics.median(float(r[1]) for r in runs)
    return [("page: log events, 1000 per delivery, headless Chromium (wall)", f"{rate:,.0f} lines/s",
             "aim 150,000 lines/s", f"{rate / 150000:.2f}×", "≥ 1×"),
            ("page: longest task in that run", f"{task:.0f} ms", "—", "—", "< 50 ms")]


def start_rows(folder):
    m = last_json(os.path.join(folder, "start.txt"))
    if not m:
        return []
    floor = []
    if "bare_start_ms" in m:
        floor = [("window: start → load event, against the bare GTK + WebKitGTK window", f"{m['app_start_ms']:.0f} ms",
                  f"bare window {m['bare_start_ms']:.0f} ms", f"{m['app_start_ms'] / m['bare_start_ms']:.2f}×",
                  "≤ 1.15×"),
                 ("window: summed PSS, page idle, against the bare window", f"{m['app_pss_mib']:.0f} MiB",
                  f"bare window {m['bare_pss_mib']:.0f} MiB", f"{m['app_pss_mib'] - m['bare_pss_mib']:+.0f} MiB",
                  "≤ +20 MiB")]
    return floor + [("window: start → load event", f"{m['app_start_ms']:.0f} ms",
             f"Chromium --app {m['chromium_start_ms']:.0f} ms", f"{m['app_start_ms'] / m['chromium_start_ms']:.2f}×",
             "0.5×"),
            ("window: summed PSS, page idle", f"{m['app_pss_mib']:.0f} MiB",
             f"Chromium --app {m['chromium_pss_mib']:.0f} MiB", f"{m['app_pss_mib'] / m['chromium_pss_mib']:.2f}×",
             "0.5×")]


def flood_rows(folder, cat_ms):
    m = last_json(os.path.join(folder, "flood.txt"))
    if not m:
        return []
    pipe = (f"the same bytes into `cat` {cat_ms:.0f} ms", f"{m['last_line_ms'] / cat_ms:.0f}×") if cat_ms else ("—", "—")
    return [("window flood: start click → last line on screen", f"{m['last_line_ms']:.0f} ms", *pipe, "< 2000 ms"),
            ("window flood: longest main-thread gap (10 ms heartbeat)", f"{m['longest_gap_ms']:.0f} ms", "—", "—",
             "< 50 ms"),
            ("window flood: longest gap between frames", f"{m['longest_frame_ms']:.0f} ms", "—", "—", "—"),
            ("window flood: 停止 clicked → stop shown", f"{m['stop_ms']:.0f} ms", "—", "—", "< 100 ms"),
            ("window flood: peak summed PSS, app + web processes", f"{m['peak_pss_mib']:.0f} MiB",
             f"idle {m['idle_pss_mib']:.0f} MiB", "—", "< 400 MiB")]


def render_rows(folder):
    m = last_json(os.path.join(folder, "render.txt"))
    if not m:
        return []
    what = {"filling": "1 new line per render, log filling", "full": "1 new line per render, log full (500 lines)",
            "burst": "1000 new lines per render",
            "running": "1000 new lines per render, node running (configuration folded, log at full height)"}
    return [(f"window: page main-thread CPU per render, {what[name]}", f"{m[name]['cpu_per_render_ms']:.1f} ms",
             "—", "—", "< 100 ms") for name in what if name in m]


def main():
    folder = sys.argv[1]
    backend, cat_ms = backend_rows(folder)
    rows = (backend + page_rows(folder) + start_rows(folder) + flood_rows(folder, cat_ms)
            + render_rows(folder))
    header = ("figure", "median", "reference, same run", "ratio", "aim")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
