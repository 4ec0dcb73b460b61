#!/usr/bin/env bash
# Runs the real window for a long time with the simulated agent in its fast mode and prints each process's
# PSS once a minute, then the growth from the fifth minute to the last. Not part of the test command.
#
#   bash scripts/soak.sh [MINUTES] [--collections]    # one hour by default
#
# --collections adds the web process's JavaScript heap after each collection (backend/bench/window_soak.py).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
shift || true
jobs=${ORVANE_JOBS:-2}

printf '== build (default preset, -j%s) and page\n' "$jobs" >&2
npm run --silent build >/dev/null
cmake --preset default >/dev/null
# The development program by its path (scripts/bench.sh says why).
cmake --build --preset default -j "$jobs" --target bin/orvane kestrune-sim >/dev/null

printf '== the window for %s minutes; load average %s\n' "$minutes" "$(cut -d' ' -f1-3 /proc/loadavg)" >&2
bash scripts/desktop-session.sh python3 backend/bench/window_soak.py --minutes "$minutes" "$@"
printf '== load average at the end %s; %s, %s cores\n' "$(cut -d' ' -f1-3 /proc/loadavg)" \
  "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)" "$(nproc)" >&2
