#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `asan`) and runs each for the given seconds (default 60), two at a
# time. New inputs go to build/asan/fuzz-work/<target>/corpus, never into the repository; the seeds in
# backend/fuzz/corpus/<target>/ are read, not written. Every target first replays its whole corpus.
#
#   bash scripts/fuzz.sh [seconds] [target...]
#
# A finding stops its target, and the script fails naming the input (build/asan/fuzz-work/<target>/crash-*).
# To keep it as a seed once the code is fixed: minimise it and copy it into the corpus,
#   build/asan/bin/fuzz_<target> -minimize_crash=1 -runs=100000 -exact_artifact_path=/tmp/min <crash file>
#   cp /tmp/min backend/fuzz/corpus/<target>/$(sha1sum /tmp/min | cut -c1-40)
# and add the case to the GoogleTest suite. To fold the new inputs of a long run into the seeds, keeping
# only those that add coverage:
#   build/asan/bin/fuzz_<target> -merge=1 backend/fuzz/corpus/<target> build/asan/fuzz-work/<target>/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(url command_args runtime_state model_catalog version_check handover asset_path log_lines)
fi

dict_for() {
  case "$1" in
    url) echo backend/fuzz/dict/url.dict ;;
    asset_path) echo backend/fuzz/dict/asset_path.dict ;;
    log_lines) echo backend/fuzz/dict/log_lines.dict ;;
    *) echo backend/fuzz/dict/json.dict ;;
  esac
}

cmake --preset asan >/dev/null
cmake --build --preset asan -j 2 --target orvane_fuzzers >/dev/null

work=$root/build/asan/fuzz-work
run_target() {
  local target=$1 dir=$work/$1
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*
  if ! build/asan/bin/fuzz_"$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -dict="$(dict_for "$target")" -artifact_prefix="$dir/" "$dir/corpus" backend/fuzz/corpus/"$target" \
    >"$dir/log" 2>&1; then
    echo "FAILED" >"$dir/status"
  else
    echo "ok" >"$dir/status"
  fi
}

# Two targets at a time: the machine has two cores.
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  run_target "${targets[i]}" &
  first=$!
  if ((i + 1 < ${#targets[@]})); then run_target "${targets[i + 1]}"; fi
  wait "$first"
done

failed=0
printf '%-14s %12s %8s %10s %8s\n' target executions seconds exec/s corpus
for target in "${targets[@]}"; do
  dir=$work/$target
  stat() { sed -n "s/^stat::$1: *//p" "$dir/log" | tail -1; }
  corpus=$(($(find "$dir/corpus" -type f | wc -l) + $(find backend/fuzz/corpus/"$target" -type f | wc -l)))
  printf '%-14s %12s %8s %10s %8s\n' "$target" "$(stat number_of_executed_units)" "$seconds" \
    "$(stat average_exec_per_sec)" "$corpus"
  if [ "$(cat "$dir/status")" != ok ]; then
    failed=1
    echo "  $target found a fault: see $dir/log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$dir/log" | sed 's/^/    /' >&2 || true
  fi
done
exit $failed
