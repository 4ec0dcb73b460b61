#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: system packages, the backend's static checks and
# the native texts' catalogs, front-end packages, the page, the native build (plain, ASan+UBSan, TSan), the
# fuzzers, the browser and window tests, and the release package (made, validated, installed on this machine
# and removed again).
#
#   bash scripts/test.sh                 everything (the README's test command; CI runs it)
#   bash scripts/test.sh --quick AREA    builds the default preset's test binary and runs the tests of
#                                        backend/tests/*AREA*_test.cpp only, e.g. --quick gateway
#
# Four lanes share the machine once the set-up is done (system packages, the format check, npm ci, the page
# build, configuring the presets). The build lane compiles the presets one after the other, each only the
# targets its tests run; the native lane runs each preset's tests as soon as its build is done (ctest, then
# the fuzzers); the main lane runs the page's tests (Vitest, then Chromium) and the package's checks once
# it is built; the checks lane (the page's type check, lint and format check, then clang-tidy) fills what is
# left. The build lane runs a little below the test lanes' priority and the checks lane further below, so
# the tests, whose waits are timed, keep the cores they need and the compilers take what the tests leave
# idle while they wait on processes, windows and sockets. Each stage's output goes to
# build/stages/<stage>.log (the main lane's also to the terminal); a failed stage prints its log and fails
# the command, whichever lane it ran in. The table at the end gives each stage's wall time, CPU time and the
# load average around it, and the whole machine's busy CPU time (build/stages/summary.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${ORVANE_JOBS:-$(nproc)}

quick_area=""
case "${1:-}" in
  --quick)
    quick_area=${2:?"usage: scripts/test.sh --quick AREA (a part of a backend/tests/*_test.cpp name)"}
    ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--quick AREA]" >&2
    exit 2
    ;;
esac

if [ -n "$quick_area" ]; then
  shopt -s nullglob
  files=(backend/tests/*"$quick_area"*_test.cpp)
  if ((${#files[@]} == 0)); then
    echo "test.sh: no backend/tests/*${quick_area}*_test.cpp; areas: $(ls backend/tests/*_test.cpp | sed 's|.*/||; s|_test\.cpp$||' | tr '\n' ' ')" >&2
    exit 2
  fi
  # The suites those files define: TEST(Suite, …), TEST_F, TEST_P (ctest names them Suite or Prefix/Suite).
  suites=$(sed -nE 's/^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(([A-Za-z0-9_]+),.*/\2/p' "${files[@]}" | sort -u | paste -sd'|')
  echo "quick: ${files[*]}"
  [ -f build/build.ninja ] || cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target orvane_tests
  # The window tests need a display, a session bus and a keyring, as in the full run.
  exec bash scripts/desktop-session.sh ctest --preset default -j "$jobs" -R "(^|/)($suites)\$"
fi

stages=$root/build/stages
rm -rf "$stages"
mkdir -p "$stages"
clock_ticks=$(getconf CLK_TCK)
started=$(date +%s)

# The whole machine's busy and idle CPU ticks so far (/proc/stat), for the table's last line: where no CPU
# accounting group is at hand, the per-stage column misses processes that are not waited for by their
# parents (Chromium's helpers, daemons).
machine_ticks() {
  local label user nice system idle iowait irq softirq steal
  read -r label user nice system idle iowait irq softirq steal _ </proc/stat
  busy_ticks=$((user + nice + system + irq + softirq + steal))
  idle_ticks=$((idle + iowait))
}
machine_ticks
busy_at_start=$busy_ticks
idle_at_start=$idle_ticks

# The CPU seconds of every finished child of the calling shell (utime + stime of the waited-for children).
cpu_of_children() {
  local fields
  read -r -a fields <"/proc/$BASHPID/stat"
  cpu_ticks=$((fields[15] + fields[16]))
}

# Where the kernel's CPU accounting can be given a group of our own (cgroup v1 cpuacct, as root), each stage
# runs in one: its CPU time then includes the processes nobody waits for (Chromium's helpers, Xvfb, the
# keyring daemon), which the children's times miss. Elsewhere the table falls back to those.
cpu_groups=""
if [ -w /sys/fs/cgroup/cpuacct ] && mkdir -p "/sys/fs/cgroup/cpuacct/orvane-test-$$" 2>/dev/null; then
  cpu_groups=/sys/fs/cgroup/cpuacct/orvane-test-$$
fi
# in_cpu_group NAME COMMAND...: runs COMMAND (a program or a function) in a subshell that first joins the
# stage's group (made afresh); everything it starts inherits the group.
in_cpu_group() {
  local group=$cpu_groups/$1
  shift
  rmdir "$group" 2>/dev/null || true
  mkdir "$group"
  (echo "$BASHPID" >"$group/cgroup.procs" && "$@")
}
# The CPU seconds the stage's group used, or nothing without groups.
cpu_of_group() {
  [ -n "$cpu_groups" ] && [ -r "$cpu_groups/$1/cpuacct.usage" ] || return 0
  echo $(($(cat "$cpu_groups/$1/cpuacct.usage") / 1000000000))
}

# stage NAME COMMAND...: runs one stage with its output in build/stages/NAME.log (shown live in the main
# lane), and adds its line to the table. A failure prints the log's end and fails the lane.
stage() {
  local name=$1 lane=${lane:-main}
  shift
  local log=$stages/$name.log load_before begin status=0
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  begin=$(date +%s)
  cpu_of_children
  local cpu_before=$cpu_ticks
  local run=("$@")
  [ -z "$cpu_groups" ] || run=(in_cpu_group "$name" "$@")
  if [ "$lane" = main ]; then
    printf '\n=== %s ===\n' "$name"
    "${run[@]}" 2>&1 | tee "$log" || status=$?
  else
    "${run[@]}" >"$log" 2>&1 || status=$?
  fi
  cpu_of_children
  local cpu
  cpu=$(cpu_of_group "$name")
  [ -n "$cpu" ] || cpu=$(((cpu_ticks - cpu_before) / clock_ticks))
  printf '%s\t%s\t%d\t%d\t%s\t%s\t%s\n' "$name" "$lane" "$(($(date +%s) - begin))" \
    "$cpu" "$load_before" "$(cut -d' ' -f1 /proc/loadavg)" \
    "$([ "$status" -eq 0 ] && echo ok || echo FAILED)" >>"$stages/table.tsv"
  if [ "$status" -ne 0 ]; then
    if [ "$lane" != main ]; then
      printf '\n=== %s (%s lane) failed; its log, %s: ===\n' "$name" "$lane" "$log" >&2
      tail -n 200 "$log" >&2
    fi
    printf '\ntest.sh: stage "%s" failed (exit %d); log: %s\n' "$name" "$status" "$log" >&2
    return "$status"
  fi
}

print_table() {
  [ -f "$stages/table.tsv" ] || return 0
  {
    printf '\n%-22s %-7s %8s %8s %11s  %s\n' stage lane wall cpu-s load1 result
    while IFS=$'\t' read -r name lane wall cpu load_before load_after result; do
      printf '%-22s %-7s %5d:%02d %8d %5s→%-5s  %s\n' "$name" "$lane" $((wall / 60)) $((wall % 60)) "$cpu" \
        "$load_before" "$load_after" "$result"
    done <"$stages/table.tsv"
    local total=$(($(date +%s) - started)) busy idle
    machine_ticks
    busy=$(((busy_ticks - busy_at_start) / clock_ticks))
    idle=$(((idle_ticks - idle_at_start) / clock_ticks))
    printf '%-22s %-7s %5d:%02d %8d   (machine CPU-s busy; %d %% of %d cores; ORVANE_JOBS=%s)\n' total "" \
      $((total / 60)) $((total % 60)) "$busy" $((100 * busy / (busy + idle + 1))) "$(nproc)" "$jobs"
  } | tee "$stages/summary.txt"
}

# Processes of a lane that is still running when the command fails: its whole tree, by process id.
stop_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
# The background lanes: their process ids by name. Each writes its exit status to build/stages/<lane>.status.
declare -A lane_pids=()
finish() {
  local status=$?
  local lane_pid
  for lane_pid in "${lane_pids[@]}"; do
    if kill -0 "$lane_pid" 2>/dev/null; then stop_tree "$lane_pid"; fi
  done
  print_table
  # The stages' groups go; one that still holds a daemon (a keyring started by a test) stays behind.
  [ -z "$cpu_groups" ] || rmdir "$cpu_groups"/* "$cpu_groups" 2>/dev/null || true
  if [ "$status" -eq 0 ]; then echo "all test stages passed"; else echo "test.sh: FAILED (see above)" >&2; fi
}
trap finish EXIT

# start_lane NAME NICENESS FUNCTION: runs FUNCTION's stages in the background as the lane NAME. FUNCTION
# stops at its first failed stage by itself (|| return): `set -e` does not reach into a function whose
# status is tested.
start_lane() {
  local name=$1 niceness=$2 body=$3
  (
    lane=$name
    renice -n "$niceness" -p "$BASHPID" >/dev/null
    status=0
    "$body" || status=$?
    echo "$status" >"$stages/$name.status"
    exit "$status"
  ) &
  lane_pids[$name]=$!
}

# The first lane that has ended with a failure, if any: the command stops at the main lane's next stage, not
# only at the end.
failed_lane() {
  local name
  for name in "${!lane_pids[@]}"; do
    if [ -f "$stages/$name.status" ] && [ "$(cat "$stages/$name.status")" != 0 ]; then
      echo "$name"
      return 0
    fi
  done
  return 1
}
stop_if_a_lane_failed() {
  local name
  if name=$(failed_lane); then
    echo "test.sh: the $name lane failed (its log above); stopping" >&2
    exit 1
  fi
}
main_stage() {
  stop_if_a_lane_failed
  stage "$@"
}

# Waits until the build lane has finished the stage NAME; false when it failed or the lane ended without it.
await_build() {
  while [ ! -f "$stages/$1.done" ]; do
    if [ -f "$stages/build.status" ] && [ ! -f "$stages/$1.done" ]; then
      echo "test.sh: the build lane ended before $1" >&2
      return 1
    fi
    if failed_lane >/dev/null; then return 1; fi
    sleep 1
  done
  [ "$(cat "$stages/$1.done")" = 0 ]
}

# Chained with &&: a function run as a stage does not stop at a failed command by itself. The unit tests run in
# the main lane instead: their waits are timed, and a lane at lower priority can be held back for seconds.
# The page's protocol types must be what config/protocol.json gives.
page_checks() {
  node scripts/generate-protocol-types.mjs --check && npm run --silent typecheck && npm run --silent lint &&
    npm run --silent format:check
}

stage system-packages bash scripts/install-deps.sh
stage format-check bash scripts/check-format.sh
# The native texts' catalogs compile (msgfmt --check) and hold exactly the texts the code marks.
stage translations-check bash scripts/check-translations.sh
if [ -f package.json ]; then
  stage npm-ci npm ci --no-audit --no-fund --loglevel=error
  # One page build for every stage that embeds or serves it: the native builds, Chromium, the package.
  stage page-build npm run --silent build
fi
# Configured once the page is there, so every build embeds it; the three side by side (CMake's checks run one
# compiler at a time).
stage configure bash -ec 'pids=(); for preset in default asan tsan; do cmake --preset "$preset" >/dev/null & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid"; done'

# The build lane compiles the presets one after another, each only the targets its tests run, a little below
# the test lanes' priority: the compilers take what the tests leave idle while they wait on processes,
# windows and sockets. Each build's status goes to build/stages/<stage>.done for the lanes that wait for it.
built() {
  local name=$1 status=0
  shift
  stage "$name" "$@" || status=$?
  echo "$status" >"$stages/$name.done"
  return "$status"
}
build_lane() {
  built build-default cmake --build --preset default -j "$jobs" --target orvane_tests || return
  # The package links the release program from the default build's libraries: little is left to build.
  built package-build bash scripts/package.sh --no-setup || return
  # The ASan+UBSan build also makes the fuzzers: its libraries carry their coverage.
  built build-asan cmake --build --preset asan -j "$jobs" --target orvane_tests orvane_fuzzers || return
  built build-tsan cmake --build --preset tsan -j "$jobs" --target orvane_tests
}

# The native lane runs each preset's tests as soon as its build is done.
native_lane() {
  await_build build-default || return
  # Window tests need a display, a session bus and an unlocked keyring: run the suite inside one.
  stage ctest-default bash scripts/desktop-session.sh ctest --preset default -j "$jobs" || return
  await_build build-asan || return
  stage ctest-asan ctest --preset asan -j "$jobs" || return
  # Replays every corpus and runs each target briefly.
  stage fuzz bash scripts/fuzz.sh 10 || return
  await_build build-tsan || return
  # setarch -R: TSan's shadow mapping clashes with high-entropy ASLR on recent kernels. These suites end the
  # run with little else left to do, and half of their time is spent waiting on processes and sockets: two
  # per core keep the cores busy.
  stage ctest-tsan setarch "$(uname -m)" -R ctest --preset tsan -j "$((jobs * 2))"
}

# The checks lane (the page's type check, lint and format check, then clang-tidy) runs below the others:
# nothing waits for it until the end.
checks_lane() {
  if [ -f package.json ]; then stage page-checks page_checks || return; fi
  stage clang-tidy bash scripts/check-tidy.sh
}

start_lane build 5 build_lane
start_lane native 0 native_lane
start_lane checks 15 checks_lane

# The main lane: the page's own tests while the first build runs, then the package's checks once it is built.
# The cores are busy nearly all the time, so this order hardly matters: holding the page's tests back until
# the first build was done gave 19:02 against 18:54.
if [ -f package.json ]; then
  main_stage page-unit-tests npm run --silent test
  if node -e 'process.exit(require("./package.json").scripts["test:e2e"] ? 0 : 1)'; then
    main_stage chromium-e2e npm run --silent test:e2e
  fi
fi
if ! await_build package-build; then
  stop_if_a_lane_failed
  exit 1
fi
main_stage package-check bash scripts/check-package.sh

for name in "${!lane_pids[@]}"; do
  wait "${lane_pids[$name]}" || true
done
stop_if_a_lane_failed
