#!/usr/bin/env bash
# Runs every benchmark and prints one table: the median of several runs of each figure, with the reference
# measured in the same run and the ratio to it. Not part of the test command: it takes several minutes.
#
#   bash scripts/bench.sh            # ORVANE_BENCH_RUNS=N repeats each benchmark N times (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${ORVANE_BENCH_RUNS:-3}
jobs=${ORVANE_JOBS:-2}
out=$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT

note() { printf '== %s\n' "$*" >&2; }

note "build (default preset, -j$jobs) and page"
npm run --silent build >/dev/null
cmake --preset default >/dev/null
# The development program by its path: Ninja gives the name `orvane` to the release program, whose file is
# also called orvane (release/orvane), and the benchmarks start bin/orvane.
cmake --build --preset default -j "$jobs" --target bin/orvane orvane_bench kestrune-sim >/dev/null

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

note "backend benchmarks ($runs repetitions)"
build/bin/orvane_bench --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/backend.json" --benchmark_out_format=json >&2

note "page log benchmark ($runs runs, 100000 events, 1000 per delivery)"
for _ in $(seq "$runs"); do node ui/log/bench/log-burst.mjs 100000 1000 | tee -a "$out/page.txt" >&2; done

note "window against Chromium --app (5 interleaved cold starts)"
bash scripts/desktop-session.sh python3 backend/bench/window_vs_chromium.py --runs 5 --json | tee "$out/start.txt" >&2

note "window under a flood ($runs runs)"
bash scripts/desktop-session.sh python3 backend/bench/window_flood.py --runs "$runs" --json | tee "$out/flood.txt" >&2

note "window render cost ($runs runs)"
bash scripts/desktop-session.sh python3 backend/bench/window_render_cost.py --runs "$runs" --json | tee "$out/render.txt" >&2

printf '\nMachine: %s, %s cores; load average %s before, %s after (1, 5, 15 min)\n\n' \
  "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)" "$(nproc)" "$load_before" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
python3 scripts/bench-table.py "$out"
