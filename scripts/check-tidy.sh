#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every backend source in the default build's
# compile_commands.json, headers of ours included, and fails on any finding. Configures the default
# preset first when it has not been.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${ORVANE_JOBS:-$(nproc)}

[ -f build/compile_commands.json ] || cmake --preset default >/dev/null
# clang-tidy reads each source as written: its own copy of the backend's compile commands, without the
# precompiled header the build force-includes (a GCC one, which clang cannot read, and one that would hide a
# missing include). The copy also stays put while the build regenerates its own.
count=$(python3 - "$root/backend/" build/compile_commands.json build/tidy/compile_commands.json <<'PY'
import json, os, shlex, sys

prefix, source, target = sys.argv[1:]
entries = []
for entry in json.load(open(source)):
    if not entry["file"].startswith(prefix):
        continue
    args = entry.pop("arguments", None) or shlex.split(entry.pop("command"))
    kept, skip = [], 0
    for i, arg in enumerate(args):
        if skip:
            skip -= 1
        elif arg == "-include" and i + 1 < len(args) and "cmake_pch" in args[i + 1]:
            skip = 1
        elif arg == "-Winvalid-pch":
            pass
        else:
            kept.append(arg)
    entry["arguments"] = kept
    entries.append(entry)
os.makedirs(os.path.dirname(target), exist_ok=True)
with open(target, "w") as out:
    json.dump(entries, out, indent=1)
print(len(entries))
PY
)

started=$(date +%s)
status=0
# Drops the per-file command lines, compiler statistics and colours; keeps the findings.
run-clang-tidy -p build/tidy -quiet -j "$jobs" "^$root/backend/" 2>&1 |
  sed -u -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy\(-[0-9]*\)\? /d' -e '/^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$/d' ||
  status=$?
echo "clang-tidy: $count files in $(($(date +%s) - started)) s"
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above (checks and the reasons for each exclusion in .clang-tidy)" >&2
fi
exit "$status"
