#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every backend source in the default build's
# compile_commands.json, headers of ours included, and fails on any finding. Configures the default
# preset first when it has not been.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${ORVANE_JOBS:-$(nproc)}

[ -f build/compile_commands.json ] || cmake --preset default >/dev/null
# clang-tidy reads the build's own unity sources, without the precompiled header the build force-includes (a
# GCC one, which clang cannot read). Most of its time goes to matching the system headers (the standard
# library, JSON, GTK, GoogleTest) again in every unit, so the targets are joined into as few units as is
# sound: a target joins a unit when no macro is defined differently, no member's sources test a macro only
# another member defines, and at most one member has a `main`. Two file-local names of one spelling in two
# joined targets then show as a compile error here; tell them apart. Its copy of the compile commands and
# of the unity sources stays put while the build regenerates its own; each copied include is marked as the
# intended inclusion of a source file.
rm -rf build/tidy
count=$(python3 - "$root/backend/" build/compile_commands.json build/tidy <<'PY'
import json, os, re, shlex, sys

prefix, source, target = sys.argv[1:]
unity_dir = os.path.join(target, "unity")
os.makedirs(unity_dir, exist_ok=True)
include = re.compile(r'^#include "(.+)"$')
has_main = re.compile(r"^int main\(", re.M)
macro_use = re.compile(r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*$", re.M)


def split_flags(args):
    """The command without its -D and include flags, the -D flags by name, and the include flags."""
    rest, defines, includes, i = [], {}, [], 0
    while i < len(args):
        arg = args[i]
        if arg in ("-I", "-isystem"):
            includes.append((arg, args[i + 1]))
            i += 2
            continue
        if arg == "-include" and "cmake_pch" in args[i + 1]:
            i += 2
            continue
        if arg.startswith("-I"):
            includes.append(("-I", arg[2:]))
        elif arg.startswith("-D"):
            defines[arg[2:].split("=")[0]] = arg
        elif arg != "-Winvalid-pch":
            rest.append(arg)
        i += 1
    return rest, defines, includes


targets = []  # one per build target: its unity members (or one plain source) and its flags
for entry in json.load(open(source)):
    args = entry.pop("arguments", None) or shlex.split(entry.pop("command"))
    file = entry["file"]
    if "/Unity/unity_" in file:
        # Generated sources (the packaged page's bytes) are left out; ours are read in the build's order.
        members = [m.group(1) for m in map(include.match, open(file).read().splitlines()) if m]
        members = [m for m in members if m.startswith(prefix)]
        name = os.path.basename(file.split("/Unity/")[0]).removesuffix(".dir")
    elif file.startswith(prefix):
        members, name = [file], file
    else:
        continue
    if not members:
        continue
    rest, defines, includes = split_flags(args)
    known = next((t for t in targets if t["name"] == name), None)
    if known:
        known["members"] += members
        continue
    texts = [open(m, errors="replace").read() for m in members]
    targets.append({
        "name": name, "members": members, "entry": entry, "file": file, "rest": rest,
        "defines": defines, "includes": includes,
        "main": any(has_main.search(t) for t in texts),
        "tested": set(w for t in texts for line in macro_use.findall(t) for w in re.findall(r"\w+", line)),
    })


def fits(unit, candidate):
    if unit["main"] and candidate["main"]:
        return False
    for a, b in ((unit, candidate), (candidate, unit)):
        if any(name in b["defines"] and b["defines"][name] != flag for name, flag in a["defines"].items()):
            return False
        if any(name not in b["defines"] and name in b["tested"] for name in a["defines"]):
            return False
    return True


units = []
for t in targets:
    unit = next((u for u in units if fits(u, t)), None)
    if unit is None:
        units.append(dict(t, members=list(t["members"]), defines=dict(t["defines"]), includes=list(t["includes"]),
                          tested=set(t["tested"]), names=[t["name"]]))
        continue
    unit["members"] += t["members"]
    unit["defines"].update(t["defines"])
    unit["includes"] += [i for i in t["includes"] if i not in unit["includes"]]
    unit["tested"] |= t["tested"]
    unit["main"] = unit["main"] or t["main"]
    unit["names"].append(t["name"])

entries = []
for number, unit in enumerate(units):
    copy = os.path.abspath(os.path.join(unity_dir, "unit_%d.cpp" % number))
    with open(copy, "w") as out:
        out.writelines('#include "%s"  // NOLINT(bugprone-suspicious-include)\n' % m for m in unit["members"])
    args = [a if a != unit["file"] else copy for a in unit["rest"]]
    flags = list(unit["defines"].values())
    for kind, path in unit["includes"]:
        flags += ["-I" + path] if kind == "-I" else [kind, path]
    entries.append(dict(unit["entry"], file=copy, arguments=args[:1] + flags + args[1:]))
with open(os.path.join(target, "compile_commands.json"), "w") as out:
    json.dump(entries, out, indent=1)
with open(os.path.join(target, "units.txt"), "w") as out:
    out.writelines("unit_%d: %s\n" % (n, " ".join(u["names"])) for n, u in enumerate(units))
print("%d sources of %d targets in %d units" % (sum(len(u["members"]) for u in units), len(targets), len(units)))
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
