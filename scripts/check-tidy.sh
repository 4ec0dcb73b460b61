#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every backend source in the default build's
# compile_commands.json, headers of ours included, and fails on any finding. Configures the default
# preset first when it has not been.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${ORVANE_JOBS:-$(nproc)}

[ -f build/compile_commands.json ] || cmake --preset default >/dev/null
# clang-tidy reads the build's own unity sources, joined into one unit per target (its sources share flags,
# so the heavy headers are parsed and matched once per target rather than once per source), without the
# precompiled header the build force-includes (a GCC one, which clang cannot read). Its copy of the compile
# commands and of the unity sources stays put while the build regenerates its own; each copied include is
# marked as the intended inclusion of a source file.
rm -rf build/tidy
count=$(python3 - "$root/backend/" build/compile_commands.json build/tidy <<'PY'
import json, os, re, shlex, sys

prefix, source, target = sys.argv[1:]
unity_dir = os.path.join(target, "unity")
os.makedirs(unity_dir, exist_ok=True)
include = re.compile(r'^#include "(.+)"$')
entries, sources, units = [], 0, {}
for entry in json.load(open(source)):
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
    file = entry["file"]
    if "/Unity/unity_" in file:
        # A unity source of the build: the same sources, each include marked as intended.
        # Generated sources (the packaged page's bytes) are left out; ours are read in the build's order.
        members = [m.group(1) for m in map(include.match, open(file).read().splitlines()) if m]
        members = [m for m in members if m.startswith(prefix)]
        if not members:
            continue
        # A target's batches share their flags: one unit per target, so its headers are matched once.
        target_dir = os.path.basename(file.split("/Unity/")[0])
        copy = os.path.abspath(os.path.join(unity_dir, target_dir.removesuffix(".dir") + ".cpp"))
        sources += len(members)
        lines = ['#include "%s"  // NOLINT(bugprone-suspicious-include)\n' % member for member in members]
        if copy in units:
            units[copy].extend(lines)
            continue
        units[copy] = lines
        kept[kept.index(file)] = copy
        entry["file"] = copy
    elif file.startswith(prefix):
        sources += 1
    else:
        continue
    entry["arguments"] = kept
    entries.append(entry)
for copy, lines in units.items():
    with open(copy, "w") as out:
        out.writelines(lines)
with open(os.path.join(target, "compile_commands.json"), "w") as out:
    json.dump(entries, out, indent=1)
print("%d sources in %d units" % (sources, len(entries)))
PY
)

started=$(date +%s)
status=0
# Drops the per-file command lines, compiler statistics and colours; keeps the findings.
run-clang-tidy -p build/tidy -quiet -j "$jobs" 2>&1 |
  sed -u -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy\(-[0-9]*\)\? /d' -e '/^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$/d' ||
  status=$?
echo "clang-tidy: $count in $(($(date +%s) - started)) s"
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above (checks and the reasons for each exclusion in .clang-tidy)" >&2
fi
exit "$status"
